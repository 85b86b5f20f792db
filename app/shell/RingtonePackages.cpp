#include "app/shell/RingtonePackages.h"

namespace {

// Our device's packages, in the order the bell screen offers them (at most 40 rows).
constexpr BuiltinRingtoneRow kRows[] = {
    {u"Bell_Morning.pkg", u"Morning"},   {u"Bell_Arrival.pkg", u"Arrival"}, {u"Bell_Chime.pkg", u"Chime"},
    {u"Bell_Platform.pkg", u"Platform"}, {u"Bell_Wakeup.pkg", u"Wake up"},  {u"Bell_Marimba.pkg", u"Marimba"},
    {u"Bell_Classic.pkg", u"Classic"},   {u"Bell_Digital.pkg", u"Digital"},
};
static_assert(std::size(kRows) <= 40, "the bell screen offers at most 40 built-in packages");

}  // namespace

std::span<const BuiltinRingtoneRow> BuiltinRingtonePackages() { return kRows; }
