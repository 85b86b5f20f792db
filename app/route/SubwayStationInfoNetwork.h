#pragma once

#include "app/route/SubwayNetwork.h"
#include "app/route/StationInfoNetwork.h"

// The loaded city network as station information sees it. Borrows the network; names handed out
// stay valid until the network loads another city.
class CSubwayStationInfoNetwork final : public CStationInfoNetwork {
public:
    explicit CSubwayStationInfoNetwork(const CSubwayNetwork& network) : network_(network) {}

    unsigned LoadedCity() const override;
    void GetStationLines(const char* name, std::vector<int>& out) const override;
    const char* LineName(unsigned number) const override;
    bool HasNeighbourOnLine(const char* name, int lineCode) const override;
    bool GetNeighboursOnLine(const char* name, int lineNumber, const char* leaveOut,
                             std::vector<const char*>& out) const override;
    void GetLineRowNames(int lineCode, std::vector<const char*>& out) const override;

private:
    const CSubwayNetwork& network_;
};
