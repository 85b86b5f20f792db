#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/route/StationInfoNetwork.h"
#include "app/route/StationXmlDocument.h"
#include "platform/large_block.h"

// One row of station information: first is the "num" attribute of a gate or traffic element or
// the "name" attribute of a timetable element, second is the element's text. The data interface
// shows rows as the object "StationInfo_F" with the properties "name" (first) and "data"
// (second).
struct StationInfoItem {
    std::u16string first;
    std::u16string second;
};

// The station-information holder behind "GET_GATE_INFO", "GET_TRAFFIC_INFO", "GET_TIME_INFO" and
// "EXPRESS_TIMEINFO". Each command loads the station's file from "StationInfo.zip" beside the
// program (entry "<city>/<line>/<station>.xml", code page 949), parses it and replaces or keeps
// the rows as its rules say; the rows then stay until the next command. Runs on the UI thread.
class CStationInfo {
public:
    // Room of the raw and text buffers: an entry of more bytes is refused.
    static constexpr size_t kBufferSize = 51200;

    CStationInfo();
    CStationInfo(const CStationInfo&) = delete;
    CStationInfo& operator=(const CStationInfo&) = delete;

    // Borrowed: the network must outlive its use here (the program's network is global).
    void SetNetwork(const CStationInfoNetwork* network) { network_ = network; }
    // The code page 949 name of the settings' city (null when it has none), asked at every load.
    void SetCityNameSource(std::function<const char*()> cityName) { cityName_ = std::move(cityName); }
    // The program's own path; the archive is "StationInfo.zip" in its folder. Unset, the running
    // executable's path is used.
    void SetProgramPath(std::u16string path) { programPath_ = std::move(path); }
    // Told when the parser cannot take a file at all (out of memory): the shell shows it as a
    // message box. Unset, the text goes to the debug output.
    void SetLoadErrorHandler(std::function<void(const char16_t* text, const char16_t* caption)> h) {
        loadError_ = std::move(h);
    }

    // "GET_GATE_INFO" / "GET_TRAFFIC_INFO": station is a code page 949 name; its file of its first
    // line is read.
    void GetGateInfo(const char* station);
    void GetTrafficInfo(const char* station);
    // "GET_TIME_INFO": station^next station^line number^selector, code page 949.
    void GetTimeInfo(const char* argument);
    // "EXPRESS_TIMEINFO": station^next station^line number in UTF-16; answers the express
    // selectors that have rows for that direction, joined by "^" (empty when none).
    std::u16string GetExpressTimeInfo(const char16_t* argument);

    // Loads the entry of station on line (-1: its first line) into the text buffer; 1 on success.
    int LoadStationText(const char* station, int line);
    // Parses the text buffer into document; 1 with the document element in root, else 0.
    int LoadXml(CStationXmlDocument& document, CXmlNodeCursor& root);
    // Answer the new item count, or 0 when the element is missing (rows kept).
    int ParseGateInfo(const CXmlNodeCursor& root);
    int ParseTrafficInfo(const CXmlNodeCursor& root);
    int ParseTimeInfo(const CXmlNodeCursor& root, const char* station, const char* next, int line,
                      const char* selector);
    // Position among selector's children of the first direction whose termini lie beyond next;
    // -1 when none does.
    int FindDirectionIndex(const CXmlNodeCursor& selector, const char* station, const char* next, int line) const;

    uint32_t ItemCount() const { return static_cast<uint32_t>(items_.size()); }
    // Mutable: the data interface empties a text once it has handed it out.
    std::vector<StationInfoItem>& Items() { return items_; }
    const std::vector<StationInfoItem>& Items() const { return items_; }
    // What the loads so far have read: the archive opened (its directory read) and the bytes of
    // the station entries taken out of it. Whoever asks for a load on someone's behalf charges it
    // by the difference between two looks.
    struct Reads {
        std::uint64_t files = 0;
        std::uint64_t bytes = 0;
    };
    const Reads& ReadsSoFar() const { return reads_; }
    // The decoded text of the last file loaded, zero-terminated (empty after a failed load).
    const char16_t* Text() const { return text_.data(); }

    // Splits a command argument as the device's scan pattern did: fields of bytes other than "^"
    // and "'", each followed by "^"; splitting stops at an empty field or a missing separator, and
    // the fields not reached stay empty. A field longer than its room is cut to it and the rest of
    // it skipped.
    static std::vector<std::string> SplitFields(const char* argument, const std::vector<size_t>& rooms);

private:
    int ParseList(const CXmlNodeCursor& root, const char16_t* element, const char16_t* attribute);
    void FillFrom(const CXmlNodeCursor& parent, const char16_t* attribute);
    void ClearItems() { items_.clear(); }
    std::u16string ArchivePath() const;

    const CStationInfoNetwork* network_ = nullptr;
    std::function<const char*()> cityName_;
    std::function<void(const char16_t*, const char16_t*)> loadError_;
    std::u16string programPath_;
    std::vector<StationInfoItem> items_;
    Reads reads_;
    // Zero pages from the system, first touched by the first station file read.
    platform::ZeroedBlock<char16_t> text_;      // kBufferSize units
    platform::ZeroedBlock<unsigned char> raw_;  // kBufferSize bytes
};
