#pragma once

// The CSV files of data/cities as their readers take them: RFC 4180 fields (quotes around a
// field, doubled quotes inside it), a header line, CR LF or LF line ends. Read by the table
// generator at build time and by the checks that hold routes against the same sources.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

using CsvRow = std::vector<std::string>;

// The fields of one line; none when a quote is left open.
std::optional<CsvRow> SplitCsvLine(const std::string& line);

// The rows of a file without its header line and its empty lines, each with at least
// `minFields` fields. False with `error` (the file, and the line where it is wrong) otherwise.
bool ReadCsvFile(const std::string& path, std::size_t minFields, std::vector<CsvRow>& rows, std::string& error);
