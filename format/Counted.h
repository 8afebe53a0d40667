// A count and its noun, the noun singular for one: "1 frame block",
// "5 frame blocks". The rules' texts and the hosts' messages give counts this
// way, so that a clip of one frame reads as well as one of many. The rules'
// texts are built without allocating, from NounFor; the hosts' from Counted.
#pragma once

#include <cstdint>
#include <string>

namespace cadrelune {

constexpr const char* NounFor(int64_t count, const char* singular, const char* plural)
{
    return count == 1 ? singular : plural;
}

inline std::string Counted(int64_t count, const std::string& singular, const std::string& plural)
{
    return std::to_string(count) + " " + NounFor(count, singular.c_str(), plural.c_str());
}

inline std::string Counted(int64_t count, const std::string& singular)
{
    return Counted(count, singular, singular + "s");
}

} // namespace cadrelune
