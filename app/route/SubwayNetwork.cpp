#include "app/route/SubwayNetwork.h"

#include <algorithm>
#include <cstring>

namespace {

// Table times are tenths of a minute, link times hundredths. A table value too large for that
// (none occurs in the data) becomes "none" rather than wrapping around to a small cost.
std::uint32_t TenthsToHundredths(std::uint32_t tenths) {
    const std::uint64_t hundredths = static_cast<std::uint64_t>(tenths) * 10u;
    return hundredths >= kRouteNone ? kRouteNone : static_cast<std::uint32_t>(hundredths);
}

bool CompareStationNames(const CStationNode* a, const CStationNode* b) { return std::strcmp(a->Name(), b->Name()) < 0; }

}  // namespace

CSubwayNetwork::CSubwayNetwork(const CCityTableSource* source)
    : m_source(source ? source : &CBuiltInCityTables::Instance()) {}

CSubwayNetwork::~CSubwayNetwork() { Clear(); }

int CSubwayNetwork::SelectCity(std::uint32_t city) { return LoadCity(city); }

int CSubwayNetwork::LoadCity(std::uint32_t city) {
    if (city == m_city) return 1;
    m_city = 0;
    Clear();

    m_tables = m_source->Tables(city);
    if (m_tables) {
        for (std::uint32_t i = 0; i < m_tables->lineCount; ++i) {
            const LineTableRow& line = m_tables->lines[i];
            AddLine(line.stations, line.count, line.lineCode, line.reuseLimit);
            // A later named row with the same number replaces the name.
            if (line.lineName) m_lineNames[line.lineCode / 10] = line.lineName;
        }
        AddOtherNames();
        if (city == kCapitalCityIndex) {
            ApplySpecialLinkRules();
            FindSpecialLines();
        }
        for (std::uint32_t i = 0; i < m_tables->doorCount; ++i) AttachTransferDoor(&m_tables->doors[i]);
    }
    // The search's tables are made with the graph, so the first search waits for nothing; a
    // graph whose tables cannot be made answers no route.
    m_search.Build(m_stations, m_lineUseLimits);
    m_city = city;
    return 1;
}

void CSubwayNetwork::DeleteStations() {
    // The route's path points into the stations it is about to lose.
    m_route.path.clear();
    for (CStationNode* station : m_stations) delete station;
    m_stations.clear();
    m_byName.clear();
    m_lineUseLimits.clear();
    GraphChanged();
}

void CSubwayNetwork::GraphChanged() { m_search.Invalidate(); }

void CSubwayNetwork::Clear() {
    DeleteStations();
    m_lineNames.clear();
    m_specialLine1 = kNoSpecialLine;
    m_specialLine2 = kNoSpecialLine;
    m_tables = nullptr;
}

void CSubwayNetwork::AddLine(const LineStationRow* rows, std::uint32_t count, std::uint32_t lineCode,
                             std::uint32_t reuseLimit) {
    if (!rows || count == 0) return;
    GraphChanged();
    const std::int32_t code = static_cast<std::int32_t>(lineCode);
    const LineStationRow& last = rows[count - 1];
    const bool circular = last.timeToNext < kRouteNone && last.distanceToNext < kRouteNone;

    CStationNode* first = nullptr;
    CStationNode* previous = nullptr;
    for (std::uint32_t i = 0; i < count; ++i) {
        const LineStationRow& row = rows[i];
        // Only rows flagged as transfer stations merge with an existing station of that name.
        CStationNode* station = row.transferStation ? FindStation(row.name) : nullptr;
        if (!station) {
            station = new CStationNode(row.name, row.transferStation != 0);
            m_stations.push_back(station);
            if (row.name) m_byName.try_emplace(row.name, station);
        }
        if (previous) {
            // Distance and time of a link pair come from the earlier row; each link's transfer
            // time is that of its source station's row.
            const LineStationRow& before = rows[i - 1];
            StationLink forward;
            forward.from = previous;
            forward.to = station;
            forward.lineCode = code;
            forward.distance = before.distanceToNext;
            forward.time = TenthsToHundredths(before.timeToNext);
            forward.transferTime = TenthsToHundredths(before.transferTime);
            previous->AddLink(forward);

            StationLink backward = forward;
            backward.from = station;
            backward.to = previous;
            backward.transferTime = TenthsToHundredths(row.transferTime);
            station->AddLink(backward);
        } else {
            first = station;
        }
        previous = station;
    }
    if (circular && count > 1) {
        StationLink closing;
        closing.from = previous;
        closing.to = first;
        closing.lineCode = code;
        closing.distance = last.distanceToNext;
        closing.time = TenthsToHundredths(last.timeToNext);
        closing.transferTime = TenthsToHundredths(last.transferTime);
        previous->AddLink(closing);

        StationLink opening = closing;
        opening.from = first;
        opening.to = previous;
        opening.transferTime = TenthsToHundredths(rows[0].transferTime);
        first->AddLink(opening);
    }
    if (reuseLimit > 1) m_lineUseLimits.push_back({lineCode, reuseLimit});
}

void CSubwayNetwork::AddOtherNames() {
    const CityRules& rules = m_tables->rules;
    for (std::uint32_t i = 0; i < rules.otherNameCount; ++i) {
        const StationNamePair& names = rules.otherNames[i];
        // Never in place of an entry: a station's own name keeps finding that station.
        if (!names.a) continue;
        if (CStationNode* station = FindStation(names.b)) m_byName.try_emplace(names.a, station);
    }
}

void CSubwayNetwork::ApplySpecialLinkRules() {
    const CityRules& rules = m_tables->rules;
    for (std::uint32_t i = 0; i < rules.throughPairCount; ++i) {
        const ThroughPairRule& pair = rules.throughPairs[i];
        AddThroughPair(pair.station, pair.a, pair.b);
    }
    for (std::uint32_t i = 0; i < rules.blockCount; ++i) BlockLink(rules.blocks[i].from, rules.blocks[i].to);
}

void CSubwayNetwork::FindSpecialLines() {
    const CityRules& rules = m_tables->rules;
    int hits = 0;
    for (std::uint32_t i = 0; i < m_tables->lineCount && hits < 2; ++i) {
        const LineTableRow& line = m_tables->lines[i];
        for (std::uint32_t r = 0; r < line.count; ++r) {
            const char* name = line.stations[r].name;
            if (rules.specialLine1Marker && std::strcmp(name, rules.specialLine1Marker) == 0) {
                m_specialLine1 = line.lineCode;
                ++hits;
                break;
            }
            if (rules.specialLine2Marker && std::strcmp(name, rules.specialLine2Marker) == 0) {
                m_specialLine2 = line.lineCode;
                ++hits;
                break;
            }
        }
    }
}

CStationNode* CSubwayNetwork::FindStation(const char* name) const {
    if (!name) return nullptr;
    const auto it = m_byName.find(name);
    return it == m_byName.end() ? nullptr : it->second;
}

void CSubwayNetwork::GetStationLinesBy(const char* name, std::vector<std::uint32_t>& out, std::uint32_t divisor) const {
    if (!name) return;
    out.clear();
    if (const CStationNode* station = FindStation(name)) station->GetLines(out, divisor);
}

const char* CSubwayNetwork::LineName(std::uint32_t number) const {
    const auto it = m_lineNames.find(number);
    return it == m_lineNames.end() ? nullptr : it->second;
}

void CSubwayNetwork::SortStations() {
    // Stable, so stations that share a name keep their creation order and FindStation keeps
    // answering the same one.
    std::stable_sort(m_stations.begin(), m_stations.end(), CompareStationNames);
}

void CSubwayNetwork::AttachTransferDoor(const TransferDoorHint* row) {
    if (!row) return;
    if (CStationNode* station = FindStation(row->station)) station->AddTransferDoor(row);
}

void CSubwayNetwork::BlockLink(const char* from, const char* to) {
    if (CStationNode* station = FindStation(from)) {
        station->BlockLinkTo(to);
        GraphChanged();
    }
}

void CSubwayNetwork::AddThroughPair(const char* station, const char* a, const char* b) {
    if (!a || !b) return;
    if (CStationNode* node = FindStation(station)) {
        node->AddThroughPair(a, b);
        GraphChanged();
    }
}
