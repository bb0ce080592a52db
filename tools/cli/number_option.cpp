#include "number_option.h"

#include <limits>

#include "csv_reader.h"
#include "message_text.h"

namespace trelvox_cli {

CLI::Validator FiniteNumber(double least, LowerBound lower, double most, const std::string& description) {
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            double value;
            if (!ParseNumber(text, value)) return NotANumber(text);
            const bool low = lower == LowerBound::kExcluded ? !(value > least) : !(value >= least);
            if (!low && value <= most) return {};
            std::string shown = Quoted(text);
            // A number too small for a double rounds to 0 (a non-zero digit before the exponent).
            if (value == 0.0 && text.find_first_of("123456789") < text.find_first_of("eE"))
                shown += " (rounds to 0)";
            const std::string lowText = (lower == LowerBound::kExcluded ? "above " : "at least ") + ShortNumber(least);
            if (most >= std::numeric_limits<double>::max()) return shown + " must be " + lowText;
            return shown + " must be " + lowText + " and at most " + ShortNumber(most);
        },
        description);
}

CLI::Validator WholeNumber(long long least, long long most, const std::string& description) {
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            const bool digits = !text.empty() && text.size() <= 18 &&
                                text.find_first_not_of("0123456789") == std::string::npos;
            const long long value = digits ? std::stoll(text) : 0;
            if (digits && value >= least && value <= most) return {};
            return Quoted(text) + " is not a whole number from " + std::to_string(least) + " to " +
                   std::to_string(most);
        },
        description);
}

}  // namespace trelvox_cli
