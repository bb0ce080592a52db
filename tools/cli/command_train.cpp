// trelvox train DATA.csv --model MODEL.bin: reads the table, holds out a
// stratified validation share, scales the inputs, builds and trains the
// network in chunks, and saves the model with its sidecar.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>

#include "commands.h"
#include "csv_reader.h"
#include "data_table.h"
#include "defaults.h"
#include "errors.h"
#include "file_system.h"
#include "header_option.h"
#include "ignore_option.h"
#include "interrupt.h"
#include "message_text.h"
#include "metrics.h"
#include "number_option.h"
#include "model_inputs.h"
#include "model_store.h"
#include "progress.h"
#include "scaling.h"
#include "sidecar.h"
#include "standard_output.h"
#include "svg_curve.h"
#include "text_encoding.h"
#include "training_loop.h"
#include "weight_copy.h"

namespace trelvox_cli {

namespace {

constexpr int kMaxIterations = 1000000;
constexpr int kProgressSteps = 200;  // chunks in a run unless --chunk says otherwise
constexpr double kLargest = std::numeric_limits<double>::max();

std::vector<int> ParseHidden(const std::string& text) {
    std::vector<int> sizes;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma - start);
        double value;
        if (!ParseNumber(item, value) || value != std::floor(value) || value < 1 || value > 100000)
            throw InputError("--hidden " + Quoted(text) + ": " + Quoted(item) +
                             " is not a layer size (a whole number from 1 to 100000)");
        sizes.push_back(static_cast<int>(value));
        if (comma == std::string::npos) return sizes;
        start = comma + 1;
    }
}

// Evenly spaced rows of each class (of all rows for regression), so the
// held-out share follows the classes' proportions without a random draw.
std::vector<bool> HoldOut(const std::vector<int>& classOfRow, double fraction) {
    std::vector<bool> held(classOfRow.size(), false);
    // Without --validation the fraction is 0 and no row is held out; the minimum of one row per
    // class below must not apply then.
    if (fraction <= 0.0) return held;
    // Class numbers run from 0, so the largest plus one is their count. An empty list is handled
    // apart because max_element would return its end, which must not be read.
    const int classes = classOfRow.empty() ? 0 : *std::max_element(classOfRow.begin(), classOfRow.end()) + 1;
    for (int c = 0; c < classes; ++c) {
        std::vector<std::size_t> rows;
        for (std::size_t r = 0; r < classOfRow.size(); ++r)
            if (classOfRow[r] == c) rows.push_back(r);
        const std::size_t n = rows.size();
        std::size_t m = static_cast<std::size_t>(std::lround(fraction * static_cast<double>(n)));
        // A class of two or more rows gives at least one row and keeps at least one for training;
        // a class with a single row keeps it. A small fraction can therefore hold out more than
        // its share: 0.1 of 3 rows rounds to 0 but is raised to 1.
        m = std::min(std::max<std::size_t>(m, n >= 2 ? 1 : 0), n >= 2 ? n - 1 : 0);
        // Takes the middle of each of m equal stretches. With 10 rows and a fraction of 0.25, m is
        // 3 and the positions are 1.67, 5 and 8.33, cut to 1, 5 and 8. As m is below n, a stretch
        // is longer than one row and no position comes up twice.
        for (std::size_t k = 0; k < m; ++k)
            held[rows[static_cast<std::size_t>((static_cast<double>(k) + 0.5) * static_cast<double>(n) /
                                               static_cast<double>(m))]] = true;
    }
    return held;
}

// Appends each row, width values long, to out when it is held and to kept otherwise, in the
// original order. The input must hold held.size() times width values. Calls with the same mask
// keep their results aligned row by row, which Run relies on for inputs, classes and targets.
template <typename T>
void Split(const std::vector<T>& all, std::size_t width, const std::vector<bool>& held, std::vector<T>& kept,
           std::vector<T>& out) {
    for (std::size_t r = 0; r < held.size(); ++r)
        (held[r] ? out : kept).insert((held[r] ? out : kept).end(), all.begin() + static_cast<long>(r * width),
                                      all.begin() + static_cast<long>((r + 1) * width));
}

// The table and the roles of its columns.
struct TrainingTable {
    CsvTable table;
    std::vector<int> ignored, labelColumns, inputColumns;
    std::vector<double> inputs;  // row-major, the input columns of every row
    InputScaling::Kind scalingKind = InputScaling::Kind::kNone;
};

// What the network is to learn of each row.
struct TrainingTargets {
    std::vector<int> classOfRow;  // all 0 for regression
    std::vector<double> values;   // regression: row-major, the target columns
    int outputs = 0;
};

// The training rows and the held-out rows, as the network takes them.
struct ScaledRows {
    std::vector<double> inputs, targets;
    std::vector<double> heldInputs, heldTargets;
    std::vector<int> heldClasses;
    int patterns = 0, networkInputs = 0, outputs = 0;
};

// A trained network with the log buffer that must outlive it, and the
// figures of the model that is saved.
struct TrainedNetwork {
    std::vector<char> log;
    NetworkHandle network;
    TrainingRun run;
    int workers = 0;
    bool keepBest = false;  // early stopping went past the best validation: the network is that one's
    int modelIterations = 0;  // of the network saved: fewer than run when it is not the last one's
    double modelJ = 0.0, modelNorma = 0.0, modelValidation = -1.0;
};

class TrainCommand : public Command {
public:
    CLI::App* Register(CLI::App& app) override {
        CLI::App* command = app.add_subcommand("train", "Train a network on a CSV file and save the model");
        command->footer(
            "Fields are separated by commas and may be quoted. The last column holds the class\n"
            "labels unless --label names another (the last column not left out by --ignore);\n"
            "labels may be numbers, compared as numbers (0 and 0.0 are one class), or text, and the\n"
            "outputs follow their sorted order. Every other column not named by --ignore is an input\n"
            "and must hold numbers. Columns are named by their header name or by their 1-based\n"
            "index. A first line without numbers is a header unless --header says otherwise; a first\n"
            "line read as data that looks like a header (0,1,2,... as pandas writes, or a label on no\n"
            "other line) gets a warning, and so do numeric labels that look like values for\n"
            "--regression (not all whole, or more than 20 classes) and an input column that holds\n"
            "the row numbers, each once (an ID, or the row names R's write.csv and pandas' to_csv\n"
            "write; on 10 rows or more) and a class NA (R's missing value; the class is kept).\n\n"
            "The same command on the same file gives the same model, byte for byte, on any machine\n"
            "of one platform, and the same bytes as the Python estimator with the same settings.\n"
            "The worker count changes the speed, the model file (it records each worker's share of\n"
            "the rows) and the weights' last bits (each worker sums the gradient of its own share).\n\n"
            "J on the progress line, in the curve and the sidecar is the cross-entropy per row plus\n"
            "the weight penalty once: the library's J adds the penalty once per worker, so the\n"
            "command takes the extra ones out: it measures the penalty before one iteration in\n"
            "twenty (most at the start, and the last), which costs a 20th of the run, and\n"
            "interpolates between.\n\n"
            "--validation with --patience N stops once N iterations have passed without a better\n"
            "held-out figure (checked after every chunk) and saves the model of the best one,\n"
            "trained again from the seed. The progress shows where training stopped and why.\n\n"
            "--learning-rate-schedule adaptive changes the rate between chunks (of two iterations or\n"
            "more; with fewer the rate stays fixed): it grows while the chunks lower J, and a chunk\n"
            "whose last J is above its first is undone, back to a copy of the weights from before\n"
            "it, at a smaller rate. Undone iterations count towards --iterations. The copy is a\n"
            "file beside the model (MODEL.tmp-...), removed when training ends. With this schedule\n"
            "the model depends on --chunk.\n\n"
            "Ctrl-C stops after the current chunk of iterations and saves the model trained so far\n"
            "(exit status 130); a second Ctrl-C ends at once without saving. An existing model is\n"
            "only replaced once the new one is complete.");
        command->add_option("data", data_, "Training data (CSV)")->required();
        command->add_option("--model,-m", model_, "Model file to write; its sidecar goes to MODEL.json")->required();
        command->add_option("--hidden", hidden_,
                            fmt::format("Hidden layer sizes, a comma list for several layers; auto: one "
                                        "layer of {} units per output (class or target), {} to {}",
                                        defaults::kHiddenPerOutput, defaults::kHiddenLeast,
                                        defaults::kHiddenMost))
            ->default_val("auto");
        iterationsOption_ =
            command
                ->add_option("--iterations", iterations_,
                             fmt::format("Most gradient-descent iterations to run [{} for classes, {} with "
                                         "--regression]",
                                         defaults::kTwoClasses.iterations, defaults::kRegression.iterations))
            ->check(WholeNumber(1, kMaxIterations, "INT in [1 - 1000000]"));
        learningRateOption_ =
            command
                ->add_option("--learning-rate", learningRate_,
                             fmt::format("Step size of gradient descent; with the adaptive schedule the "
                                         "first chunk's [{} for two classes, {} for more, {} with "
                                         "--regression]",
                                         defaults::kTwoClasses.learningRate, defaults::kMoreClasses.learningRate,
                                         defaults::kRegression.learningRate))
                ->check(FiniteNumber(0.0, LowerBound::kExcluded, kLargest, "POSITIVE"));
        scheduleOption_ =
            command
                ->add_option("--learning-rate-schedule", schedule_,
                             fmt::format("fixed: one learning rate throughout; adaptive: after every chunk "
                                         "the rate grows by {}% while J falls, and a chunk that raised J is "
                                         "undone and the rate multiplied by {} [{} for classes, {} with "
                                         "--regression]",
                                         std::lround((defaults::kRateGrowth - 1.0) * 100.0), defaults::kRateCut,
                                         defaults::kTwoClasses.learningRateSchedule,
                                         defaults::kRegression.learningRateSchedule))
                ->check(CLI::IsMember({"fixed", "adaptive"}));
        weightDecayOption_ =
            command
                ->add_option("--weight-decay", weightDecay_,
                             fmt::format("Weight decay (L2) coefficient [{}, {} with --regression]",
                                         defaults::kTwoClasses.weightDecay,
                                         defaults::kRegression.weightDecay))
                ->check(FiniteNumber(0.0, LowerBound::kIncluded, kLargest, "NONNEGATIVE"));
        toleranceOption_ =
            command
                ->add_option("--tolerance", tolerance_,
                             fmt::format("Stop once the mean squared error per pattern falls below this; 0 "
                                         "never stops [{}, {} with --regression]",
                                         defaults::kTwoClasses.tolerance,
                                         defaults::kRegression.tolerance))
                ->check(FiniteNumber(0.0, LowerBound::kIncluded, kLargest, "NONNEGATIVE"));
        command->add_option("--workers", workers_,
                            fmt::format("Worker copies trained in parallel, on at most the machine's "
                                        "cores [{}, at most the rows]",
                                        defaults::kWorkers))
            ->check(WholeNumber(1, 1 << 16, "INT in [1 - 65536]"));
        command->add_option("--init-range", initRange_, "Initial weights are uniform in -R..R")
            ->default_val(defaults::kInitRange)
            ->check(FiniteNumber(0.0, LowerBound::kExcluded, kLargest, "POSITIVE"));
        command->add_option("--seed", seed_,
                            "Seeds the C runtime's generator before the network is built; on Linux 0 "
                            "and 1 give the same model (glibc's srand takes 0 as 1), on Windows not")
            ->default_val(defaults::kSeed)
            ->check(WholeNumber(0, std::numeric_limits<unsigned>::max(), ""));
        command->add_option("--label", label_,
                            "Class column (header name or 1-based index; default the last one not ignored); with "
                            "--regression a comma list of target columns");
        ignore_.Register(command);
        header_.Register(command);
        command->add_option("--validation", validation_,
                            "Hold out this stratified fraction and report its accuracy (with --regression its "
                            "norma) while training")
            ->check(FiniteNumber(0.0, LowerBound::kIncluded, 0.9, "FLOAT in [0 - 0.9]"));
        patienceOption_ =
            command
                ->add_option("--patience", patience_,
                             "With --validation: stop once this many iterations have brought no better "
                             "held-out figure, and keep the model of the best one")
                ->check(WholeNumber(1, kMaxIterations, "INT in [1 - 1000000]"));
        command->add_option("--scaling", scaling_,
                            "Input scaling: centred (each column to -1..1 by its range), minmax (to 0..1 "
                            "by its range), table (the library's table normalisation) or none")
            ->default_val(defaults::kInputScaling)
            ->check(CLI::IsMember({"centred", "minmax", "table", "none"}));
        command->add_flag("--regression", regression_,
                          "Numeric targets instead of classes, scaled into the sigmoid's range");
        command->add_option("--curve", curve_, "Write the learning curve as an SVG file");
        command->add_option("--chunk", chunk_,
                            "Iterations per library call between progress reports (with a fixed learning "
                            "rate the result does not depend on it; default a 200th of the run)")
            ->check(WholeNumber(1, kMaxIterations, "INT in [1 - 1000000]"));
        command->add_flag("--quiet,-q", quiet_, "Print nothing but errors");
        return command;
    }

    int Run() override;

private:
    // The phases of a run, in order.
    std::vector<int> CheckOutputsAndLayers() const;
    TrainingTable ReadTable() const;
    Sidecar DescribeColumns(const TrainingTable& data) const;
    TrainingTargets ReadTargets(const TrainingTable& data, Sidecar& sidecar) const;
    void ChooseTaskDefaults(const Sidecar& sidecar);
    ScaledRows HoldOutAndScale(const TrainingTable& data, const TrainingTargets& targets, Sidecar& sidecar) const;
    TrainedNetwork Train(const std::vector<int>& hidden, const ScaledRows& rows, Sidecar& sidecar) const;
    void Save(const TrainedNetwork& trained, const std::vector<int>& hidden, const TrainingTable& data,
              const ScaledRows& rows, Sidecar& sidecar) const;
    int Report(const TrainedNetwork& trained) const;

    std::string data_, model_, hidden_, label_, scaling_, curve_, schedule_;
    HeaderOption header_;
    IgnoreOption ignore_;
    int iterations_ = 0, workers_ = 0, chunk_ = 0, patience_ = 0;
    double learningRate_ = 0, weightDecay_ = 0, tolerance_ = 0, initRange_ = 0, validation_ = 0;
    unsigned seed_ = 0;
    bool regression_ = false, quiet_ = false;
    CLI::Option* learningRateOption_ = nullptr;
    CLI::Option* toleranceOption_ = nullptr;
    CLI::Option* patienceOption_ = nullptr;
    CLI::Option* weightDecayOption_ = nullptr;
    CLI::Option* scheduleOption_ = nullptr;
    CLI::Option* iterationsOption_ = nullptr;
};

int TrainCommand::Run() {
    std::vector<int> hidden = CheckOutputsAndLayers();
    const TrainingTable data = ReadTable();
    Sidecar sidecar = DescribeColumns(data);
    const TrainingTargets targets = ReadTargets(data, sidecar);
    if (!quiet_ && !regression_) {
        const std::string doubt = NumericClassesDoubt(data.table, data.labelColumns[0], sidecar.classes);
        if (!doubt.empty()) Warn(doubt + "; if they are values to predict, give --regression");
        const std::string missing = MissingClassDoubt(data.table, data.labelColumns[0], sidecar.classes);
        if (!missing.empty()) Warn(missing);
    }
    ChooseTaskDefaults(sidecar);
    if (hidden_ == "auto")
        hidden = {std::clamp(defaults::kHiddenPerOutput * targets.outputs, defaults::kHiddenLeast,
                             defaults::kHiddenMost)};
    const ScaledRows rows = HoldOutAndScale(data, targets, sidecar);
    const TrainedNetwork trained = Train(hidden, rows, sidecar);
    Save(trained, hidden, data, rows, sidecar);
    return Report(trained);
}

std::vector<int> TrainCommand::CheckOutputsAndLayers() const {
    // A save that cannot succeed is found before the training, not after.
    CheckWritable(model_, "--model", true);
    CheckWritable(SidecarPath(model_), "--model", true);
    if (!curve_.empty()) CheckWritable(curve_, "--curve", false);
    RefuseOverwritingInput(model_, "--model", data_, "data");
    RefuseOverwritingInput(SidecarPath(model_), "--model", data_, "data");
    if (!curve_.empty()) RefuseOverwritingInput(curve_, "--curve", data_, "data");
    // auto waits for the outputs, which the table gives.
    std::vector<int> hidden = hidden_ == "auto" ? std::vector<int>{} : ParseHidden(hidden_);
    // The library saves by a UTF-16 name, which bytes that are not UTF-8
    // cannot become: such a name is refused before training, not after.
    if (FirstNonUtf8Byte(model_) != std::string::npos)
        throw InputError("--model " + Quoted(model_) +
                         ": the file name is not UTF-8 text; the library saves models by Unicode names only");
    return hidden;
}

TrainingTable TrainCommand::ReadTable() const {
    TrainingTable data;
    data.table = ReadCsv(data_, header_.Rule());
    const CsvTable& table = data.table;
    data.ignored = ignore_.Columns(table);
    const std::vector<int> kept = OtherColumns(table, data.ignored);
    data.labelColumns = label_.empty() ? std::vector<int>{kept.back()}
                        : regression_ ? ResolveColumns(table, label_, "--label")
                                      : std::vector<int>{ResolveColumn(table, label_)};
    // Header names and class labels go into the sidecar, which is JSON.
    RequireUtf8(table, regression_ ? std::vector<int>{} : data.labelColumns);
    ignore_.RefuseLabels(table, data.ignored, data.labelColumns);
    std::vector<int> leftOut = data.ignored;
    leftOut.insert(leftOut.end(), data.labelColumns.begin(), data.labelColumns.end());
    data.inputColumns = OtherColumns(table, leftOut);
    if (data.inputColumns.empty())
        throw InputError(data_ + ", line 1: no input columns are left beside the label column");
    if (!quiet_) WarnHeaderDoubt(table, HeaderDoubt(table, regression_ ? -1 : data.labelColumns[0]));
    data.inputs = NumericMatrix(table, data.inputColumns, true);
    if (!quiet_) {
        const std::string doubt = RowNumberDoubt(table, data.inputColumns, data.inputs);
        if (!doubt.empty()) Warn(doubt);
    }
    data.scalingKind = InputScaling::ParseKind(scaling_);
    if (data.scalingKind != InputScaling::Kind::kNone)
        RequireFiniteSpan(table, data.inputColumns, data.inputs, data.scalingKind == InputScaling::Kind::kTable);
    return data;
}

Sidecar TrainCommand::DescribeColumns(const TrainingTable& data) const {
    Sidecar sidecar;
    sidecar.regression = regression_;
    sidecar.header = data.table.hasHeader;
    sidecar.columnNames = data.table.columnNames;
    sidecar.inputColumns = data.inputColumns;
    sidecar.labelColumns = data.labelColumns;
    return sidecar;
}

TrainingTargets TrainCommand::ReadTargets(const TrainingTable& data, Sidecar& sidecar) const {
    const CsvTable& table = data.table;
    const std::vector<int>& labelColumns = data.labelColumns;
    TrainingTargets targets;
    targets.classOfRow.assign(table.rows.size(), 0);
    if (regression_) {
        targets.outputs = static_cast<int>(labelColumns.size());
        targets.values = NumericMatrix(table, labelColumns);
        RequireFiniteSpan(table, labelColumns, targets.values, false);
    } else {
        sidecar.classes = SortedClasses(table, labelColumns[0]);
        if (sidecar.classes.size() < 2)
            throw InputError(table.Where(table.rows.front(), labelColumns[0]) + " to line " +
                             std::to_string(table.rows.back().line) + ": every row has the class " +
                             Quoted(sidecar.classes[0]) + "; training needs two classes or more");
        targets.outputs = static_cast<int>(sidecar.classes.size());
        targets.classOfRow = ClassIndices(table, labelColumns[0], sidecar.classes);
    }
    return targets;
}

void TrainCommand::ChooseTaskDefaults(const Sidecar& sidecar) {
    const defaults::TaskDefaults& task = regression_                ? defaults::kRegression
                                         : sidecar.classes.size() == 2 ? defaults::kTwoClasses
                                                                       : defaults::kMoreClasses;
    if (learningRateOption_->count() == 0) learningRate_ = task.learningRate;
    if (weightDecayOption_->count() == 0) weightDecay_ = task.weightDecay;
    if (toleranceOption_->count() == 0) tolerance_ = task.tolerance;
    if (scheduleOption_->count() == 0) schedule_ = task.learningRateSchedule;
    if (iterationsOption_->count() == 0) iterations_ = task.iterations;
}

ScaledRows TrainCommand::HoldOutAndScale(const TrainingTable& data, const TrainingTargets& targets,
                                         Sidecar& sidecar) const {
    const CsvTable& table = data.table;
    const int inputWidth = static_cast<int>(data.inputColumns.size());
    const int outputs = targets.outputs;
    ScaledRows rows;
    rows.outputs = outputs;
    const std::vector<bool> held = HoldOut(targets.classOfRow, validation_);
    std::vector<double> trainInputs, heldInputs;
    std::vector<int> trainClasses;
    Split(data.inputs, static_cast<std::size_t>(inputWidth), held, trainInputs, heldInputs);
    Split(targets.classOfRow, 1, held, trainClasses, rows.heldClasses);
    std::vector<std::size_t> tableRows(table.rows.size()), trainTableRows, heldTableRows;
    std::iota(tableRows.begin(), tableRows.end(), std::size_t{0});
    Split(tableRows, 1, held, trainTableRows, heldTableRows);
    rows.patterns = static_cast<int>(trainClasses.size());

    sidecar.inputScaling = InputScaling::Fit(data.scalingKind, trainInputs, inputWidth);
    rows.networkInputs = sidecar.inputScaling.OutputWidth(inputWidth);
    rows.inputs = sidecar.inputScaling.Apply(trainInputs, inputWidth);
    rows.heldInputs = sidecar.inputScaling.Apply(heldInputs, inputWidth);
    const std::size_t scaledWidth = static_cast<std::size_t>(rows.networkInputs);
    RequireFiniteScaled(table, trainTableRows, data.inputColumns, rows.inputs, scaledWidth);
    RequireFiniteScaled(table, heldTableRows, data.inputColumns, rows.heldInputs, scaledWidth);
    if (regression_) {
        std::vector<double> trainTargets;
        Split(targets.values, static_cast<std::size_t>(outputs), held, trainTargets, rows.heldTargets);
        sidecar.targetScaling = TargetScaling::Fit(trainTargets, outputs);
        rows.targets = sidecar.targetScaling.ToNetwork(trainTargets, outputs);
        rows.heldTargets = sidecar.targetScaling.ToNetwork(rows.heldTargets, outputs);
        RequireFiniteScaled(table, heldTableRows, data.labelColumns, rows.heldTargets,
                            static_cast<std::size_t>(outputs));
    } else {
        rows.targets = OneHot(trainClasses, outputs);
        rows.heldTargets = OneHot(rows.heldClasses, outputs);
    }
    return rows;
}

TrainedNetwork TrainCommand::Train(const std::vector<int>& hidden, const ScaledRows& rows, Sidecar& sidecar) const {
    const int patterns = rows.patterns, networkInputs = rows.networkInputs, outputs = rows.outputs;
    TrainedNetwork trained;
    trained.workers = workers_ > 0 ? workers_ : std::min(defaults::kWorkers, patterns);
    const int workers = trained.workers;
    if (workers > patterns)
        throw InputError(fmt::format("--workers {}: more workers than the {} training rows", workers, patterns));

    sidecar.layerSizes = {networkInputs};
    sidecar.layerSizes.insert(sidecar.layerSizes.end(), hidden.begin(), hidden.end());
    sidecar.layerSizes.push_back(outputs);
    const std::vector<int> unitCounts(sidecar.layerSizes.begin() + 1, sidecar.layerSizes.end());

    if (patienceOption_->count() > 0 && rows.heldClasses.empty())
        throw InputError("--patience " + std::to_string(patience_) +
                         ": early stopping needs held-out rows; give --validation too");
    const int chunk = chunk_ > 0 ? chunk_ : std::max(1, iterations_ / kProgressSteps);
    const RateSchedule schedule = ParseRateSchedule(schedule_);
    std::vector<char>& log = trained.log;
    // Room for the path that each save of the adaptive schedule's copy adds.
    const int savedBytes = static_cast<int>(TemporaryBeside(model_).size() + 16);
    log.resize(static_cast<std::size_t>(
        LogCapacityFor(iterations_, workers, chunk, schedule == RateSchedule::kAdaptive ? savedBytes : 0)));
    // The same seed builds the same network, so the best model of early
    // stopping is trained again rather than copied at every improvement.
    const auto build = [&] {
        std::srand(seed_);
        NetworkHandle built(txCreate(networkInputs, static_cast<int>(sidecar.layerSizes.size()), patterns,
                                     workers, initRange_, unitCounts.data(), static_cast<int>(log.size()),
                                     log.data()));
        txSetPatterns(built.get(), rows.inputs.data(), rows.targets.data());
        return built;
    };
    NetworkHandle& network = trained.network;
    network = build();
    WeightCopy before(
        model_, [&](TxNetwork* loaded) { txSetPatterns(loaded, rows.inputs.data(), rows.targets.data()); }, log);

    // Held-out accuracy for classes; for targets, norma of the held-out rows.
    std::function<double()> validate;
    if (!rows.heldClasses.empty())
        validate = [&] {
            const std::vector<double> out = RecognizeRows(network.get(), rows.heldInputs, networkInputs);
            return regression_ ? MeanSquaredError(out, rows.heldTargets, outputs)
                               : ScoreClasses(out, rows.heldClasses, outputs).accuracy;
        };
    TrainingSettings settings;
    settings.iterations = iterations_;
    settings.schedule = schedule;
    settings.rateGrowth = defaults::kRateGrowth;
    settings.rateCut = defaults::kRateCut;
    settings.learningRate = learningRate_;
    settings.weightDecay = weightDecay_;
    settings.tolerance = tolerance_;
    settings.chunk = chunk;
    settings.workers = workers;
    settings.patience = patience_;
    settings.higherIsBetter = !regression_;
    const bool quiet = quiet_;
    InstallInterruptHandler();  // before the first line, which tells that training begins
    if (!quiet)
        std::fputs(fmt::format("trelvox: training {} on {} rows ({} held out) with {} worker{}\n",
                               fmt::join(sidecar.layerSizes, "-"), patterns, rows.heldClasses.size(), workers,
                               workers == 1 ? "" : "s")
                       .c_str(),
                   stderr);
    Progress progress(Progress::ModeFor(quiet, stderr), iterations_, !regression_);
    trained.run = RunTraining(network, log, settings, validate, progress, &before);
    const TrainingRun& run = trained.run;
    if (run.divergedAt > 0)
        throw SystemError(fmt::format("training diverged: norma became NaN at iteration {}, so the weights are "
                                      "no longer finite numbers; nothing was saved (a smaller --learning-rate "
                                      "or --init-range may help)",
                                      run.divergedAt));
    trained.keepBest = patience_ > 0 && !run.interrupted() && run.bestIteration < run.iterations;
    // The figures of the model that is saved: at the best validation when
    // early stopping went past it, whose J the curve only interpolates; else
    // at the end of the last chunk kept, as an undone last chunk leaves the
    // weights from before it (the first weights, whose figures come before
    // the first iteration, when no chunk was kept).
    const int keptIterations = run.kept.empty() ? 0 : run.kept.back().end;
    const int modelIterations = trained.keepBest ? run.bestIteration : keptIterations;
    trained.modelIterations = modelIterations;
    const CurvePoint* modelPoint =
        run.curve.empty() ? nullptr : &run.curve[static_cast<std::size_t>(std::max(modelIterations, 1) - 1)];
    trained.modelJ = modelPoint ? modelPoint->j : run.j;
    trained.modelNorma = modelPoint ? modelPoint->norma : run.norma;
    if (trained.keepBest) {
        network.reset();
        network = build();
        if (run.bestIteration > 0)
            trained.modelJ = TrainAgain(network.get(), log.data(), settings, run.kept, run.bestIteration);
    }
    trained.modelValidation = run.validation.empty() ? -1.0 : run.validation.back().value;
    for (const ValidationPoint& point : run.validation)
        if (trained.keepBest && point.iteration == run.bestIteration) trained.modelValidation = point.value;
    return trained;
}

void TrainCommand::Save(const TrainedNetwork& trained, const std::vector<int>& hidden, const TrainingTable& data,
                        const ScaledRows& rows, Sidecar& sidecar) const {
    const TrainingRun& run = trained.run;
    nlohmann::ordered_json& training = sidecar.training;
    // A file name need not be UTF-8; the sidecar only records it.
    training["data"] = ValidUtf8(data_);
    training["patterns"] = rows.patterns;
    training["held_out"] = rows.heldClasses.size();
    training["hidden"] = hidden;
    training["iterations"] = iterations_;
    training["learning_rate"] = learningRate_;
    training["learning_rate_schedule"] = schedule_;
    if (ParseRateSchedule(schedule_) == RateSchedule::kAdaptive) {
        training["final_learning_rate"] = run.finalRate;
        training["chunks_undone"] = run.undone;
    }
    training["weight_decay"] = weightDecay_;
    training["tolerance"] = tolerance_;
    training["init_range"] = initRange_;
    training["seed"] = seed_;
    training["workers"] = trained.workers;
    training["validation"] = validation_;
    std::vector<int> ignoredOneBased;
    for (int column : data.ignored) ignoredOneBased.push_back(column + 1);
    training["ignored_columns"] = ignoredOneBased;
    training["patience"] = patience_;
    training["iterations_run"] = run.iterations;
    training["stopped_by"] = StopReasonName(run.stoppedBy);
    if (patience_ > 0) training["best_iteration"] = run.bestIteration;
    training["j"] = trained.modelJ;
    training["norma"] = trained.modelNorma;
    if (!run.validation.empty())
        training[regression_ ? "validation_norma" : "validation_accuracy"] = trained.modelValidation;
    SaveModelWithSidecar(trained.network.get(), sidecar, model_);
    if (!curve_.empty())
        WriteWholeFile(curve_, RenderCurve(run, !regression_, fmt::format("Training {} on {}",
                                                                 fmt::join(sidecar.layerSizes, "-"), ValidUtf8(data_))));
}

int TrainCommand::Report(const TrainedNetwork& trained) const {
    const TrainingRun& run = trained.run;
    if (run.interrupted()) {
        std::fputs(fmt::format("trelvox: interrupted after {} of {} iterations; the model trained so far is "
                               "saved to {}\n",
                               run.iterations, iterations_, model_)
                       .c_str(),
                   stderr);
        return kStatusInterrupted;
    }
    if (!quiet_) {
        std::string summary = fmt::format("trained {} iterations in {:.1f} s: J {:.6f}, norma {:.6f}",
                                          run.iterations, run.seconds, run.j, run.norma);
        if (run.converged()) summary += " (below the tolerance)";
        if (run.stoppedBy == StopReason::kPatience)
            summary += fmt::format(" (no better validation in {} iterations)", patience_);
        // The figures above are the last iteration's; where the model saved
        // is an earlier one, its own follow.
        if (trained.keepBest || trained.modelIterations < run.iterations)
            summary += fmt::format("{}; the model is that of iteration {} (J {:.6f}, norma {:.6f})",
                                   trained.keepBest ? "" : "; the last chunk raised J and was undone",
                                   trained.modelIterations, trained.modelJ, trained.modelNorma);
        if (!run.validation.empty())
            summary += regression_ ? fmt::format(", validation norma {:.6f}", trained.modelValidation)
                                   : fmt::format(", validation accuracy {:.2f}%", 100.0 * trained.modelValidation);
        try {
            WriteStandardOutput(fmt::format("{}\nmodel saved to {} and {}\n", summary, model_, SidecarPath(model_)));
        } catch (const SystemError& error) {
            throw SystemError(std::string(error.what()) + " (the model is saved to " + model_ + ")");
        }
    }
    return 0;
}

}  // namespace

std::unique_ptr<Command> MakeTrainCommand() { return std::make_unique<TrainCommand>(); }

}  // namespace trelvox_cli
