#include "header_option.h"

#include "message_text.h"

namespace trelvox_cli {

void HeaderOption::Register(CLI::App* command) {
    command
        ->add_option("--header", value_,
                     "Whether the first line is a header: yes, no, or auto (a header when none of "
                     "its fields is a number)")
        ->default_val("auto")
        ->check(CLI::IsMember({"yes", "no", "auto"}));
}

HeaderRule HeaderOption::Rule() const {
    return value_ == "yes" ? HeaderRule::kYes : value_ == "no" ? HeaderRule::kNo : HeaderRule::kAuto;
}

void WarnHeaderDoubt(const CsvTable& table, const std::string& doubt) {
    if (doubt.empty()) return;
    const std::string message = table.path + ", line " + std::to_string(table.rows.front().line) +
                                " is read as data, but it may be a header: " + doubt +
                                "; give --header yes if it is one, --header no if it is not";
    Warn(message);
}

}  // namespace trelvox_cli
