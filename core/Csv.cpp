#include "core/Csv.h"

#include <algorithm>
#include <string_view>

namespace kalvero {

namespace {

std::string_view WithoutByteOrderMark(const std::string& Input) {
    std::string_view Text = Input;
    if (Text.starts_with("\xEF\xBB\xBF")) Text.remove_prefix(3);
    return Text;
}

// The length of the line end at At (CR LF, LF or CR), 0 when there is none.
size_t LineEndAt(std::string_view Text, size_t At) {
    if (At >= Text.size()) return 0;
    if (Text[At] == '\n') return 1;
    if (Text[At] != '\r') return 0;
    return At + 1 < Text.size() && Text[At + 1] == '\n' ? 2 : 1;
}

std::string DelimiterName(char Delimiter) {
    switch (Delimiter) {
        case ',': return "comma";
        case ';': return "semicolon";
        case '\t': return "tab";
        default: return std::string("\"") + Delimiter + "\"";
    }
}

}  // namespace

std::vector<TCsvRecord> ParseCsv(const std::string& Input, char Delimiter) {
    const std::string_view Text = WithoutByteOrderMark(Input);
    std::vector<TCsvRecord> Records;
    size_t At = 0, RecordStart = 0;
    auto Fail = [&](const std::string& What) {
        // Lines as an editor counts them: CR LF, LF and a lone CR end one each.
        size_t Line = 1;
        for (size_t I = 0; I < RecordStart;) {
            const size_t End = LineEndAt(Text, I);
            Line += End != 0;
            I += std::max<size_t>(End, 1);
        }
        throw ECsvError("line " + std::to_string(Line) + ": " + What);
    };
    const char Stops[] = {Delimiter, '\n', '\r', '\0'};
    while (At < Text.size()) {
        // An empty line is no record; a field empty on purpose is written "".
        if (const size_t End = LineEndAt(Text, At)) {
            At += End;
            continue;
        }
        RecordStart = At;
        TCsvRecord Record;
        for (;;) {
            std::string Field;
            if (At < Text.size() && Text[At] == '"') {
                // A quoted field runs to the quote that is not doubled.
                for (++At;; ++At) {
                    if (At >= Text.size()) Fail("a quoted field is never closed");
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
                if (At < Text.size() && Text[At] != Delimiter && LineEndAt(Text, At) == 0)
                    Fail("a closing quote is followed by something other than a " + DelimiterName(Delimiter) +
                         " or a line end");
            } else {
                const size_t End = Text.find_first_of(std::string_view(Stops, 3), At);
                const size_t Stop = End == std::string_view::npos ? Text.size() : End;
                Field.assign(Text.substr(At, Stop - At));
                if (Field.find('"') != std::string::npos) Fail("a quote inside a field that does not start with one");
                At = Stop;
            }
            Record.push_back(std::move(Field));
            if (At < Text.size() && Text[At] == Delimiter) {
                ++At;
                continue;
            }
            At += LineEndAt(Text, At);
            break;
        }
        Records.push_back(std::move(Record));
    }
    return Records;
}

char DetectCsvDelimiter(const std::string& Input) {
    const std::string_view Text = WithoutByteOrderMark(Input);
    size_t At = 0;
    while (const size_t End = LineEndAt(Text, At)) At += End;
    constexpr char Candidates[] = {',', ';', '\t'};
    size_t Count[3] = {};
    bool Quoted = false;
    for (; At < Text.size(); ++At) {
        const char C = Text[At];
        if (C == '"') {
            Quoted = !Quoted;  // a doubled quote turns twice
        } else if (!Quoted && (C == '\n' || C == '\r')) {
            break;
        } else if (!Quoted) {
            for (size_t I = 0; I < 3; ++I) Count[I] += C == Candidates[I];
        }
    }
    const size_t Best = size_t(std::max_element(Count, Count + 3) - Count);
    return Count[Best] ? Candidates[Best] : ',';
}

}  // namespace kalvero
