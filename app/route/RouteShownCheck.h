#pragma once

// What a finished route must show, checked apart from the code that finishes it: the route tool
// and the tests run it over every pair of every city.

#include <string>
#include <vector>

#include "app/route/GuideDoors.h"
#include "app/route/RouteResult.h"

// `found` is the path the search found (FindBestRoute), `shown` the same route finished
// (FinishRoute: display rounding, fare, express expansion). The finished route lists exactly
// the stops found, in order, each with its own line, change mark, door hint and distance, and
// between them only stations an express passes (line 91, no time, no distance, no change), each
// right after an express stop; the start and the arrival are stops. Along the stops neither
// time nor distance falls, the start shows 0 and, between two stations of different names, the
// arrival a positive time: the trip's minutes. A stop where the route changes line shows the car
// and door that `guide` gives for that change (none where it gives none), and a stop where it
// changes none shows no hint. Empty when all of it holds, else what breaks.
std::string CheckShownRoute(const std::vector<RouteStop>& found, const RouteResult& shown, const CGuideDoors& guide);
