#pragma once
// Checks an MQTT discovery config the way Home Assistant reads it: valid
// JSON, the keys of the sensor and binary sensor schemas, and each device
// class with the units and state classes Home Assistant allows for it. A
// unit typo, a class Home Assistant does not know or a state class that
// does not fit shows up as a problem, in words.
//
// The tables are typed in from Home Assistant's developer documentation,
// "Sensor entity" (docs/core/entity/sensor.md: "Available device classes"
// with their supported units, "Available state classes", "Long-term
// statistics") and "Binary Sensor Entity" (docs/core/entity/binary-sensor.md),
// in the text published for Home Assistant 2025 (it has the wind_direction
// class and measurement_angle state class that came with 2025.4, and the
// later absolute_humidity and pm4 classes). The discovery keys are those of
// the MQTT sensor and binary sensor documentation that Vantrel can use.
//
// Standard library only, so the processing suite (also built for Windows)
// and the broker tests share it.

#include "StrictJson.h"

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hacheck {

using strictjson::Json;
using strictjson::JsonReader;

// ---- Home Assistant's tables ----

// "Available device classes" of the sensor entity, with the supported
// units as the documentation lists them. An empty set: the class takes no
// unit at all (the documentation's "None", or a blank for date, enum,
// timestamp, uptime).
inline const std::map<std::string, std::set<std::string>>& SensorUnits() {
  // Units are compared byte for byte as UTF-8, so the micro sign has to be C2 B5 and the degree
  // sign C2 B0. The literals for degrees C and F are split because C and F are hex digits and
  // would otherwise join the escape before them. monetary has no row; CheckDiscoveryConfig deals
  // with it apart.
  static const std::map<std::string, std::set<std::string>> table = {
      {"absolute_humidity", {"g/m\xC2\xB3", "mg/m\xC2\xB3"}},
      {"apparent_power", {"mVA", "VA", "kVA"}},
      {"aqi", {}},
      {"area", {"m\xC2\xB2", "cm\xC2\xB2", "km\xC2\xB2", "mm\xC2\xB2", "in\xC2\xB2", "ft\xC2\xB2", "yd\xC2\xB2",
                "mi\xC2\xB2", "ac", "ha"}},
      {"atmospheric_pressure",
       {"cbar", "bar", "hPa", "mmHg", "inHg", "inH\xE2\x82\x82O", "kPa", "mbar", "Pa", "psi"}},
      {"battery", {"%"}},
      {"blood_glucose_concentration", {"mg/dL", "mmol/L"}},
      {"co2", {"ppm"}},
      {"co", {"ppb", "ppm", "\xC2\xB5g/m\xC2\xB3", "mg/m\xC2\xB3"}},
      {"conductivity", {"S/cm", "mS/cm", "\xC2\xB5S/cm"}},
      {"current", {"A", "mA"}},
      {"data_rate",
       {"bit/s", "kbit/s", "Mbit/s", "Gbit/s", "B/s", "kB/s", "MB/s", "GB/s", "KiB/s", "MiB/s", "GiB/s"}},
      {"data_size", {"bit", "kbit", "Mbit", "Gbit", "B", "kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB", "KiB",
                     "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB"}},
      {"date", {}},
      {"distance", {"km", "m", "cm", "mm", "mi", "nmi", "yd", "in"}},
      {"duration", {"d", "h", "min", "s", "ms", "\xC2\xB5s"}},
      {"energy", {"J", "kJ", "MJ", "GJ", "mWh", "Wh", "kWh", "MWh", "GWh", "TWh", "cal", "kcal", "Mcal", "Gcal"}},
      {"energy_distance", {"kWh/100km", "Wh/km", "mi/kWh", "km/kWh"}},
      {"energy_storage",
       {"J", "kJ", "MJ", "GJ", "mWh", "Wh", "kWh", "MWh", "GWh", "TWh", "cal", "kcal", "Mcal", "Gcal"}},
      {"enum", {}},
      {"frequency", {"mHz", "Hz", "kHz", "MHz", "GHz"}},
      {"gas", {"L", "m\xC2\xB3", "ft\xC2\xB3", "CCF", "MCF"}},
      {"humidity", {"%"}},
      {"illuminance", {"lx"}},
      {"irradiance", {"W/m\xC2\xB2", "BTU/(h\xE2\x8B\x85" "ft\xC2\xB2)"}},
      {"moisture", {"%"}},
      {"nitrogen_dioxide", {"ppb", "ppm", "\xC2\xB5g/m\xC2\xB3"}},
      {"nitrogen_monoxide", {"ppb", "\xC2\xB5g/m\xC2\xB3"}},
      {"nitrous_oxide", {"\xC2\xB5g/m\xC2\xB3"}},
      {"ozone", {"ppb", "ppm", "\xC2\xB5g/m\xC2\xB3"}},
      {"ph", {}},
      {"pm1", {"\xC2\xB5g/m\xC2\xB3"}},
      {"pm25", {"\xC2\xB5g/m\xC2\xB3"}},
      {"pm4", {"\xC2\xB5g/m\xC2\xB3"}},
      {"pm10", {"\xC2\xB5g/m\xC2\xB3"}},
      {"power", {"mW", "W", "kW", "MW", "GW", "TW"}},
      {"precipitation", {"cm", "in", "mm"}},
      {"precipitation_intensity", {"in/d", "in/h", "mm/d", "mm/h"}},
      {"pressure", {"cbar", "bar", "hPa", "mmHg", "inHg", "kPa", "mbar", "Pa", "psi", "mPa"}},
      {"reactive_energy", {"varh", "kvarh"}},
      {"reactive_power", {"mvar", "var", "kvar"}},
      {"signal_strength", {"dB", "dBm"}},
      {"sound_pressure", {"dB", "dBA"}},
      {"speed", {"ft/s", "in/d", "in/h", "in/s", "km/h", "kn", "m/s", "mph", "mm/d", "mm/s"}},
      {"sulphur_dioxide", {"ppb", "\xC2\xB5g/m\xC2\xB3"}},
      {"temperature", {"\xC2\xB0" "C", "\xC2\xB0" "F", "K"}},
      {"temperature_delta", {"\xC2\xB0" "C", "\xC2\xB0" "F", "K"}},
      {"timestamp", {}},
      {"uptime", {}},
      {"volatile_organic_compounds", {"\xC2\xB5g/m\xC2\xB3", "mg/m\xC2\xB3"}},
      {"volatile_organic_compounds_parts", {"ppm", "ppb"}},
      {"voltage", {"V", "mV", "\xC2\xB5V", "kV", "MV"}},
      {"volume", {"L", "mL", "gal", "fl. oz.", "m\xC2\xB3", "ft\xC2\xB3", "CCF", "MCF"}},
      {"volume_flow_rate", {"m\xC2\xB3/h", "m\xC2\xB3/min", "m\xC2\xB3/s", "ft\xC2\xB3/min", "L/h", "L/min", "L/s",
                            "gal/d", "gal/h", "gal/min", "mL/s"}},
      {"volume_storage", {"L", "mL", "gal", "fl. oz.", "m\xC2\xB3", "ft\xC2\xB3", "CCF", "MCF"}},
      {"water", {"L", "gal", "m\xC2\xB3", "ft\xC2\xB3", "CCF", "MCF"}},
      {"weight", {"kg", "g", "mg", "\xC2\xB5g", "oz", "lb", "st"}},
      {"wind_direction", {"\xC2\xB0"}},
      {"wind_speed", {"ft/s", "km/h", "kn", "m/s", "mph"}},
  };
  return table;
}

// "Available state classes".
inline const std::set<std::string>& StateClasses() {
  static const std::set<std::string> table = {"measurement", "measurement_angle", "total", "total_increasing"};
  return table;
}

// Classes whose state is no number: no state class ("options ... Cannot be
// combined with state_class or native_unit_of_measurement"; a date or time
// is no measurement).
inline const std::set<std::string>& TextClasses() {
  static const std::set<std::string> table = {"date", "enum", "timestamp", "uptime"};
  return table;
}

// Classes that are amounts, not measurements in present time: "Long-term
// statistics" names them as the ones that must not be measurements. The
// totals (total, total_increasing) are for amounts: accumulated
// precipitation or distance too, not for a temperature or a humidity.
inline const std::set<std::string>& MeasurementNotAllowed() {
  // date, enum and timestamp are in TextClasses as well, so measurement with one of them yields
  // two problems.
  static const std::set<std::string> table = {"date",   "enum",      "energy", "gas",
                                              "monetary", "timestamp", "volume", "water"};
  return table;
}
inline const std::set<std::string>& TotalAllowed() {
  // A class may be in here and not in MeasurementNotAllowed, such as distance or weight; it then
  // goes with measurement as well as with the totals.
  static const std::set<std::string> table = {"area",   "data_size",       "distance", "duration",
                                              "energy", "energy_storage",  "gas",      "monetary",
                                              "precipitation", "reactive_energy", "volume", "water", "weight"};
  return table;
}

// "Available device classes" of the binary sensor entity.
inline const std::set<std::string>& BinarySensorClasses() {
  // Some names, such as battery, moisture and power, are sensor classes too; which table counts
  // depends on the component in the topic.
  static const std::set<std::string> table = {
      "battery", "battery_charging", "co",     "cold",     "connectivity", "door",    "garage_door", "gas",
      "heat",    "light",            "lock",   "moisture", "motion",       "moving",  "occupancy",   "opening",
      "plug",    "power",            "presence", "problem", "running",     "safety",  "smoke",       "sound",
      "tamper",  "update",           "vibration", "window"};
  return table;
}

// ---- The check ----

struct Verdict {
  // Empty means the config passed. The other fields are filled in despite problems, as far as the
  // check got, and the last three stay empty where their key is missing or malformed.
  std::vector<std::string> problems;
  std::string summary; // component, device class, unit, state class
  std::string uniqueId;
  std::string stateTopic;
  std::string valueMember; // what value_template takes from the state document
};

inline bool TopicLevelOk(std::string_view level) {
  if (level.empty())
    return false;
  for (char c : level)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  return true;
}

// One config as Home Assistant would take it from |topic| with |payload|.
inline Verdict CheckDiscoveryConfig(const std::string& topic, const std::string& payload) {
  Verdict v;
  auto problem = [&v](std::string text) { v.problems.push_back(std::move(text)); };

  // <prefix>/<component>/<node_id>/<object_id>/config
  std::vector<std::string> levels;
  // Splits at every slash and keeps empty levels, so a topic ending in config/ has an empty last
  // level and is refused below.
  for (std::size_t from = 0;;) {
    std::size_t slash = topic.find('/', from);
    levels.push_back(topic.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
    if (slash == std::string::npos)
      break;
    from = slash + 1;
  }
  std::string component;
  if (levels.size() < 5 || levels.back() != "config") {
    problem("topic is not <prefix>/<component>/<node_id>/<object_id>/config");
  } else {
    // Counted from the end, so that the prefix may itself contain slashes:
    // home/ha/sensor/n/o/config has six levels, and the third is the component. After a malformed
    // topic component stays empty, and the checks that belong to one component are skipped.
    component = levels[levels.size() - 4];
    if (component != "sensor" && component != "binary_sensor")
      problem("component " + component + " is neither sensor nor binary_sensor");
    if (!TopicLevelOk(levels[levels.size() - 3]) || !TopicLevelOk(levels[levels.size() - 2]))
      problem("node_id and object_id must be made of A-Z a-z 0-9 _ -");
  }

  std::string error;
  std::optional<Json> parsed = JsonReader(payload).Read(&error);
  if (!parsed) {
    problem("not JSON: " + error);
    return v;
  }
  const Json& c = *parsed;
  if (c.type != Json::Type::Object) {
    problem("not a JSON object");
    return v;
  }

  std::set<std::string> allowed = {"name",          "unique_id",           "state_topic",  "value_template",
                                   "device_class",  "unit_of_measurement", "state_class",  "expire_after",
                                   "availability",  "device",              "origin",       "force_update",
                                   "icon",          "entity_category",     "suggested_display_precision"};
  // A binary sensor has two payloads in place of a measured value, so unit, state class and
  // display precision count as unknown keys there.
  if (component == "binary_sensor") {
    allowed.insert({"payload_on", "payload_off", "off_delay"});
    allowed.erase("unit_of_measurement");
    allowed.erase("state_class");
    allowed.erase("suggested_display_precision");
  }
  std::set<std::string> seen;
  for (std::size_t i = 0; i < c.names.size(); ++i) {
    const std::string& name = c.names[i];
    const Json& value = c.values[i];
    // A key given twice is reported here, while the lookups further down see only its first value.
    if (!seen.insert(name).second)
      problem("key " + name + " twice");
    if (!allowed.count(name))
      problem("key " + name + " is not one of the " + (component.empty() ? "sensor" : component) + " schema");
    // The keys named here hold lists, objects, numbers or a boolean; every other key must be a
    // text. That includes unknown keys, so one of those can be reported twice.
    if (name != "availability" && name != "device" && name != "origin" && name != "expire_after" &&
        name != "force_update" && name != "suggested_display_precision" && name != "off_delay" &&
        value.type != Json::Type::String)
      problem("key " + name + " must be a text");
  }

  const std::optional<std::string> name = c.String("name");
  const std::optional<std::string> uniqueId = c.String("unique_id");
  const std::optional<std::string> stateTopic = c.String("state_topic");
  const std::optional<std::string> valueTemplate = c.String("value_template");
  const std::optional<std::string> deviceClass = c.String("device_class");
  const std::optional<std::string> unit = c.String("unit_of_measurement");
  const std::optional<std::string> stateClass = c.String("state_class");
  if (!name || name->empty())
    problem("no name");
  if (!uniqueId || uniqueId->empty())
    problem("no unique_id");
  else
    v.uniqueId = *uniqueId;
  if (!stateTopic || stateTopic->empty() || stateTopic->find_first_of("+#") != std::string::npos)
    problem("no state_topic, or one with a wildcard");
  else
    v.stateTopic = *stateTopic;
  if (valueTemplate) {
    const std::string prefix = "{{ value_json.";
    const std::string suffix = " | default(none) }}";
    // The size must exceed both parts together: this demands at least one character for the member
    // and keeps the two from overlapping. From {{ value_json.temperature | default(none) }} the
    // member is temperature.
    if (valueTemplate->rfind(prefix, 0) == 0 && valueTemplate->size() > prefix.size() + suffix.size() &&
        valueTemplate->compare(valueTemplate->size() - suffix.size(), suffix.size(), suffix) == 0)
      v.valueMember = valueTemplate->substr(prefix.size(), valueTemplate->size() - prefix.size() - suffix.size());
    else
      problem("value_template is not {{ value_json.<member> | default(none) }}");
  }

  if (const Json* e = c.Member("expire_after")) {
    // 300.0 and 3e2 are refused although whole, because integer records how the number was
    // written.
    if (e->type != Json::Type::Number || !e->integer || e->number < 1)
      problem("expire_after must be a whole number of seconds above 0");
  }

  if (component == "binary_sensor") {
    if (deviceClass && !BinarySensorClasses().count(*deviceClass))
      problem("binary sensor device class " + *deviceClass + " is unknown");
    const std::optional<std::string> on = c.String("payload_on");
    const std::optional<std::string> off = c.String("payload_off");
    if (!on || !off || *on == *off)
      problem("payload_on and payload_off must be given and differ");
  } else if (component == "sensor") {
    if (deviceClass) {
      auto it = SensorUnits().find(*deviceClass);
      // monetary is valid though it has no row: its unit is a currency, which is not checked here.
      if (it == SensorUnits().end() && *deviceClass != "monetary") {
        problem("device class " + *deviceClass + " is unknown");
      } else if (it != SensorUnits().end()) {
        // An empty set means that any unit is wrong; otherwise a missing unit is as wrong as an
        // unlisted one.
        if (it->second.empty() && unit)
          problem("device class " + *deviceClass + " takes no unit, not " + *unit);
        if (!it->second.empty() && (!unit || !it->second.count(*unit)))
          problem("unit " + (unit ? *unit : std::string("(none)")) + " is not one of device class " + *deviceClass);
      }
    }
    if (stateClass) {
      if (!StateClasses().count(*stateClass)) {
        problem("state class " + *stateClass + " is unknown");
      } else {
        // Without a device class dc is empty and is found in no table. The check of the totals has
        // to ask for that explicitly, since it reports what is missing from its table.
        const std::string dc = deviceClass ? *deviceClass : std::string();
        if (TextClasses().count(dc))
          problem("device class " + dc + " takes no state class");
        if (*stateClass == "measurement" && MeasurementNotAllowed().count(dc))
          problem("device class " + dc + " is no measurement");
        if ((*stateClass == "total" || *stateClass == "total_increasing") && !dc.empty() && !TotalAllowed().count(dc))
          problem("device class " + dc + " is no amount to total");
        if (*stateClass == "measurement_angle" && (!unit || *unit != "\xC2\xB0"))
          problem("measurement_angle is for angles in \xC2\xB0");
        // Plain measurement for a wind_direction passes the checks above, so it is caught here.
        // The reverse is open: measurement_angle may also stand without a device class, as long as
        // the unit is the degree sign.
        if (dc == "wind_direction" && *stateClass != "measurement_angle")
          problem("a wind_direction's state class is measurement_angle");
      }
    }
  }

  if (const Json* a = c.Member("availability")) {
    // An empty list is refused too. If the value is no list, items is empty and the loop has
    // nothing to do.
    bool ok = a->type == Json::Type::Array && !a->items.empty();
    for (const Json& item : a->items)
      ok = ok && item.type == Json::Type::Object && item.String("topic").has_value();
    if (!ok)
      problem("availability must be a list of entries with a topic");
  }
  if (const Json* d = c.Member("device")) {
    const Json* ids = d->Member("identifiers");
    // The order of the tests matters: ids is null when device is no object or lacks the key, and
    // items[0] may be read only after the check for empty.
    if (d->type != Json::Type::Object || !ids || ids->type != Json::Type::Array || ids->items.empty() ||
        ids->items[0].type != Json::Type::String)
      problem("device without identifiers");
    if (!d->String("name"))
      problem("device without a name");
    // manufacturer passes in this list because the test after the loop reports it; otherwise it
    // would give two problems.
    for (const std::string& key : d->names)
      if (key != "identifiers" && key != "name" && key != "model" && key != "sw_version" && key != "hw_version" &&
          key != "manufacturer")
        problem("device key " + key + " is unknown");
    // Ours: Vantrel knows no maker and invents none.
    if (d->Member("manufacturer"))
      problem("device with a manufacturer");
  } else {
    problem("no device");
  }
  if (const Json* o = c.Member("origin")) {
    if (o->type != Json::Type::Object || !o->String("name"))
      problem("origin without a name");
    for (const std::string& key : o->names)
      if (key != "name" && key != "sw" && key != "sw_version" && key != "url" && key != "support_url")
        problem("origin key " + key + " is unknown");
  }

  // Missing parts become a dash, so a binary sensor of class door reads binary_sensor door - -,
  // with expires added when expire_after is given. The early returns above leave the summary
  // empty.
  v.summary = component + " " + (deviceClass ? *deviceClass : "-") + " " + (unit ? *unit : "-") + " " +
              (stateClass ? *stateClass : "-") + (c.Member("expire_after") ? " expires" : "");
  return v;
}

} // namespace hacheck
