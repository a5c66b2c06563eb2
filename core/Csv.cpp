#include "core/Csv.h"

#include <algorithm>
#include <string_view>

namespace kalvero {

std::vector<TCsvRecord> ParseCsv(const std::string& Input) {
    std::string_view Text = Input;
    if (Text.starts_with("\xEF\xBB\xBF")) Text.remove_prefix(3);
    std::vector<TCsvRecord> Records;
    size_t At = 0, RecordStart = 0;
    auto Fail = [&](const std::string& What) {
        const size_t Line = 1 + size_t(std::count(Text.begin(), Text.begin() + RecordStart, '\n'));
        throw ECsvError("line " + std::to_string(Line) + ": " + What);
    };
    while (At < Text.size()) {
        // An empty line is no record; a field empty on purpose is written "".
        if (Text[At] == '\n') {
            ++At;
            continue;
        }
        if (Text.substr(At, 2) == "\r\n") {
            At += 2;
            continue;
        }
        RecordStart = At;
        TCsvRecord Record;
        for (;;) {
            std::string Field;
            if (At < Text.size() && Text[At] == '"') {
                // A quoted field runs to the quote that is not doubled.
                for (++At;; ++At) {
                    if (At >= Text.size()) {
                        Fail("a quoted field is never closed");
                    }
                    if (Text[At] != '"') {
                        Field += Text[At];
                    } else if (At + 1 < Text.size() && Text[At + 1] == '"') {
                        Field += '"';
                        ++At;
                    } else {
                        ++At;
                        break;
                    }
                }
                if (At < Text.size() && Text[At] != ',' && Text[At] != '\n' &&
                    !(Text[At] == '\r' && At + 1 < Text.size() && Text[At + 1] == '\n') &&
                    !(Text[At] == '\r' && At + 1 == Text.size()))
                    Fail("a closing quote is followed by something other than a comma or a line end");
            } else {
                const size_t End = Text.find_first_of(",\n", At);
                const size_t Stop = End == std::string_view::npos ? Text.size() : End;
                Field.assign(Text.substr(At, Stop - At));
                if (Field.find('"') != std::string::npos)
                    Fail("a quote inside a field that does not start with one");
                At = Stop;
                // CR LF ends a record; the CR is no part of the field.
                if (!Field.empty() && Field.back() == '\r' && (At == Text.size() || Text[At] == '\n'))
                    Field.pop_back();
            }
            Record.push_back(std::move(Field));
            if (At < Text.size() && Text[At] == ',') {
                ++At;
                continue;
            }
            if (At < Text.size() && Text[At] == '\r') ++At;
            if (At < Text.size() && Text[At] == '\n') ++At;
            break;
        }
        Records.push_back(std::move(Record));
    }
    return Records;
}

}  // namespace kalvero
