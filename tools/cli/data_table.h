// The columns of a CSV table as the network sees them: which column holds
// the labels (or the regression targets), numeric matrices of the inputs,
// and classes as one-hot targets in a fixed order.
#pragma once

#include <string>
#include <vector>

#include "csv_reader.h"

namespace trelvox_cli {

// A header name or a 1-based index; InputError naming the file when there
// is no such column.
int ResolveColumn(const CsvTable& table, const std::string& nameOrIndex);

// A comma list of columns (a header name may not hold a comma then), the
// value of option, which the message of a column listed twice names.
std::vector<int> ResolveColumns(const CsvTable& table, const std::string& namesOrIndices,
                                const std::string& option);

// InputError at the first header name, or field of the columns, that is
// not UTF-8 text: such text cannot go into the model's sidecar (JSON).
void RequireUtf8(const CsvTable& table, const std::vector<int>& columns);

// InputError naming the lines of the extremes when the values of a column
// (with wholeTable, of all the columns together) span more than the largest
// double: no scaling maps them onto a finite range. values: row-major, the
// columns of every row.
void RequireFiniteSpan(const CsvTable& table, const std::vector<int>& columns,
                       const std::vector<double>& values, bool wholeTable);

// InputError at the first scaled value that is not finite: an input so far
// outside the training range that its scaled form is beyond a double.
// tableRows: the table row of each scaled row; a scaled row may hold one
// value more than there are columns (the table scaling's spread).
void RequireFiniteScaled(const CsvTable& table, const std::vector<std::size_t>& tableRows,
                         const std::vector<int>& columns, const std::vector<double>& scaled,
                         std::size_t scaledWidth);

// Every column not in the list, in file order.
std::vector<int> OtherColumns(const CsvTable& table, const std::vector<int>& excluded);

// Row-major values of the columns; InputError at the first missing value
// or text that is not a number. With offerIgnore, text on the first row
// (likely a column of names or IDs) is told how --ignore leaves it out.
std::vector<double> NumericMatrix(const CsvTable& table, const std::vector<int>& columns, bool offerIgnore = false);

// The labels' distinct classes in the class order. When every label is a
// number they are compared and sorted as numbers ("0" and "0.0" are one
// class, named by the text of its first row), else as text, by bytes.
std::vector<std::string> SortedClasses(const CsvTable& table, int column);

// Each row's class index; InputError for a missing label or one that is
// not among the classes (listing them, or pointing at --header yes when
// only a guessed first line's label is foreign). A number matches a class of the same value when
// every class is a number.
std::vector<int> ClassIndices(const CsvTable& table, int column,
                              const std::vector<std::string>& classes);

// Why the first line, read as data because it holds a number, may be a
// header after all: its leading fields count 0, 1, 2, ... (as pandas names
// the columns of a frame), or its label in the column is one that no other
// line has (with classes given: the only one not among them). Empty when
// there is no such doubt, the header rule was given, or labelColumn is -1.
std::string HeaderDoubt(const CsvTable& table, int labelColumn,
                        const std::vector<std::string>& classes = {});

// Why numeric class labels may be values meant for --regression: they are
// not all whole numbers, or there are more than kManyNumericClasses of
// them. "COLUMN: the classes are N numbers..." or empty when there is no
// such doubt or a label is text.
std::string NumericClassesDoubt(const CsvTable& table, int column, const std::vector<std::string>& classes);
constexpr std::size_t kManyNumericClasses = 20;

// Why a class label may be a missing value: R's write.csv writes one as NA,
// which is a class like any other text here (and a real one, such as a
// country code, in some tables). "COLUMN: N rows have the class "NA"..."
// or empty when no label is NA.
std::string MissingClassDoubt(const CsvTable& table, int column, const std::vector<std::string>& classes);
constexpr const char* kMissingInR = "NA";

// Why an input column may be an ID rather than a measurement: its values,
// row-major in values as NumericMatrix gives them, are the row numbers from
// 0 or from 1, each once, in any order. "COLUMN: its values are ..." for
// the first such column, or empty; tables shorter than kRowNumberRows,
// where such a column is as likely a measurement, get none.
std::string RowNumberDoubt(const CsvTable& table, const std::vector<int>& columns, const std::vector<double>& values);
constexpr std::size_t kRowNumberRows = 10;

std::vector<double> OneHot(const std::vector<int>& indices, int classCount);

}  // namespace trelvox_cli
