#pragma once

#include <nlohmann/json.hpp>

namespace brio {

/// A dictionary, array, number or text. Null stands for "nothing".
///
/// The library never trusts the kind of a value it is given: a member of the wrong kind counts as absent.
using Value = nlohmann::json;

}  // namespace brio
