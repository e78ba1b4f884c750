#pragma once
// The JSON value type of the configuration files, named without the JSON library itself
// (settings/json_fields.hpp brings the library, for the files that read or write JSON).

#include <nlohmann/json_fwd.hpp>

namespace corvanite::settings {

using Json = nlohmann::ordered_json;

}  // namespace corvanite::settings
