/*
 * Checks the keys of a parameter table against a fixed list and, for each unknown one, suggests
 * the closest listed key or prints the whole list. Distances come from a three-row table and are
 * held to a limit that grows with the names' length; the problems found are gathered into one
 * exception.
 */
#include "ConfigurationKeys.h"

#include "art/Utilities/Exception.h"

#include <algorithm>
#include <cctype>
#include <vector>

std::size_t
art::detail::keyDistance(std::string_view a, std::string_view b)
{
  auto same = [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  };
  std::size_t const n = a.size(), m = b.size();
  // Rows i-2, i-1 and i of the distance table; the oldest is needed only for a swap of neighbours,
  // so "ab" against "ba" gives 1, not 2.
  std::vector<std::size_t> before(m + 1), previous(m + 1), current(m + 1);
  for (std::size_t j = 0; j <= m; ++j)
    previous[j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= m; ++j) {
      std::size_t const cost = same(a[i - 1], b[j - 1]) ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
        current[j] = std::min(current[j], before[j - 2] + 1);
    }
    // After both swaps `previous` holds the row just filled, and `current` an old row that the
    // next pass overwrites.
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[m];
}

std::string_view
art::detail::nearestKey(std::string_view name, Keys candidates)
{
  std::string_view best;
  std::size_t bestDistance = 0;
  for (auto const candidate : candidates) {
    std::size_t const d = keyDistance(name, candidate);
    // Integer division: names of 8 and 5 characters allow 8 / 3 = 2 edits, and names under 6 still
    // allow 1.
    std::size_t const limit = std::clamp<std::size_t>(std::max(name.size(), candidate.size()) / 3, 1, 3);
    if (d > limit) continue;
    if (best.empty() || d < bestDistance) {
      best = candidate;
      bestDistance = d;
    }
  }
  return best;
}

void
art::detail::checkConfigurationKeys(fhicl::ParameterSet const& pset, Keys keys, std::string const& where)
{
  std::string text;
  for (auto const& name : pset.get_names()) {
    if (std::find(keys.begin(), keys.end(), name) != keys.end()) continue;
    if (!text.empty()) text += '\n';
    text += "Unsupported parameter \"" + name + "\" in the configuration of " + where;
    auto const near = nearestKey(name, keys);
    if (!near.empty()) {
      text += "; did you mean \"" + std::string{near} + "\"?";
      continue;
    }
    text += "; its parameters are:";
    for (std::size_t i = 0; i != keys.size(); ++i)
      text += (i == 0 ? " " : ", ") + std::string{keys[i]};
    text += '.';
  }
  if (!text.empty()) throw Exception(errors::Configuration) << text << '\n';
}
