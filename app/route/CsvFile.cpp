/*
 * Splits comma-separated lines with quoted fields and reads a file into rows. ReadCsvFile drops
 * the first line and blank lines, calls SplitCsvLine on each remaining line, and stops at the
 * first line that is open-quoted or too short.
 */
#include "app/route/CsvFile.h"

#include <fstream>

// For example, a,"b,""c""", gives a, then b,"c", then an empty field. The last field is pushed
// after the loop, so a trailing comma adds an empty one, and a quote inside a field also toggles
// quoting: x"y"z gives xyz.
std::optional<CsvRow> SplitCsvLine(const std::string& line) {
    CsvRow fields;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    // A line is split alone, so a quoted field that runs past the line's end is rejected, not
    // joined with the next line.
    if (quoted) return std::nullopt;
    fields.push_back(field);
    return fields;
}

bool ReadCsvFile(const std::string& path, std::size_t minFields, std::vector<CsvRow>& rows, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    rows.clear();
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // The CR of a CR LF end is dropped before the blank test, so a line holding only CR is
        // skipped.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (number == 1 || line.empty()) continue;  // the header, and blank lines
        const std::string where = path + ":" + std::to_string(number);
        std::optional<CsvRow> row = SplitCsvLine(line);
        if (!row) {
            error = where + ": unterminated quote";
            return false;
        }
        if (row->size() < minFields) {
            error = where + ": expected " + std::to_string(minFields) + " fields";
            return false;
        }
        rows.push_back(std::move(*row));
    }
    return true;
}
