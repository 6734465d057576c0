// The C interface's property calls: the descriptions of the property table
// as C structures, values parsed and formatted, and a control's properties
// read and written, by name or by id.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "embed/c_calls.h"

using namespace vumara::c_api;

namespace {

using vumara::Property;
using vumara::PropertyInfo;
using vumara::Status;

// The C ids are the control's dispids, held to its table in embed/names.cpp.

// The C text of the property descriptions, made once: the C++ API's views
// need not end in a NUL.
struct CatalogueEntry {
  // These strings own the text that info points into, and short ones may keep their characters
  // inside the string object. An entry must therefore not be copied or moved once its info is
  // filled.
  std::string name, type_name, unit, meaning, accepts;
  std::vector<std::string> enumerator_names;
  std::vector<vumara_enumerator> enumerators;
  vumara_property_info info{};
};

// A name not listed here counts as an integer, so a new kind of property needs its own line. The
// table's own word still reaches the caller as type_name.
vumara_property_type TypeOf(std::string_view name) {
  if (name == "colour") return VUMARA_TYPE_COLOUR;
  if (name == "boolean") return VUMARA_TYPE_BOOLEAN;
  if (name == "enumeration") return VUMARA_TYPE_ENUMERATION;
  return VUMARA_TYPE_INTEGER;
}

// Built on the first call and kept until the program ends, so callers may hold the pointers and
// free nothing. C++ lets one thread build it while others wait, and if building throws, the next
// call tries again.
const std::vector<CatalogueEntry>& Catalogue() {
  static const std::vector<CatalogueEntry> catalogue = [] {
    const std::span<const PropertyInfo> properties = vumara::Properties();
    // Sized once and never grown: growing would move the entries and leave the pointers in their
    // info dangling. Returning the vector hands over the same storage, so they stay good.
    std::vector<CatalogueEntry> entries(properties.size());
    for (size_t i = 0; i < properties.size(); ++i) {
      const PropertyInfo& p = properties[i];
      CatalogueEntry& e = entries[i];
      e.name = p.name;
      e.type_name = p.type;
      e.unit = p.unit;
      e.meaning = p.meaning;
      e.accepts = p.accepts;
      // All the names are added before any c_str() is taken in the next loop, as each addition may
      // move the strings already there.
      for (const vumara::EnumeratorInfo& each : p.enumerators) e.enumerator_names.emplace_back(each.name);
      for (size_t k = 0; k < p.enumerators.size(); ++k) {
        e.enumerators.push_back({e.enumerator_names[k].c_str(), p.enumerators[k].value});
      }
      e.info.size = sizeof(vumara_property_info);
      e.info.name = e.name.c_str();
      e.info.id = static_cast<int32_t>(p.id);
      e.info.type = TypeOf(p.type);
      e.info.type_name = e.type_name.c_str();
      e.info.default_value = p.defaultValue;
      e.info.low = p.low;
      e.info.high = p.high;
      // Taken after the last push_back, since an earlier data() could point at storage the vector
      // has since left.
      e.info.enumerators = e.enumerators.empty() ? nullptr : e.enumerators.data();
      e.info.enumerator_count = e.enumerators.size();
      e.info.unit = e.unit.c_str();
      e.info.meaning = e.meaning.c_str();
      e.info.accepts = e.accepts.c_str();
      e.info.read_only = p.readOnly ? 1 : 0;
      e.info.in_record = p.inRecord ? 1 : 0;
    }
    return entries;
  }();
  return catalogue;
}

// Compares the table's ids as integers instead of casting the caller's number to Property, so any
// int32_t can be looked up. Returns a pointer into the table, or null.
const PropertyInfo* ById(int32_t id) {
  for (const PropertyInfo& p : vumara::Properties()) {
    if (static_cast<int32_t>(p.id) == id) return &p;
  }
  return nullptr;
}

vumara_status UnknownId(int32_t id) {
  return Fail(VUMARA_ERROR_UNKNOWN_PROPERTY, "no property has the id " + std::to_string(id));
}

// The index must be in range, which each caller sees to. The caller sets info->size beforehand; it
// is checked before the whole structure is overwritten. The copy is shallow, its texts staying in
// the catalogue.
vumara_status CopyInfo(size_t index, vumara_property_info* info) {
  if (info == nullptr) return NullError("the property description");
  if (const vumara_status size = CheckSize(info->size, sizeof(vumara_property_info), "vumara_property_info");
      size != VUMARA_OK) {
    return size;
  }
  *info = Catalogue()[index].info;
  return Succeed();
}

// Works only for a pointer into the table that Properties() gives. The catalogue is built in that
// same order, so the result indexes both.
size_t IndexOf(const PropertyInfo* property) {
  return static_cast<size_t>(property - vumara::Properties().data());
}

// Kinds of a failed property write, from what the C++ API's checks found.
vumara_status ParseFailure(const char* name) {
  // The order matters: an unknown name has no readOnly to look at, and a bad value is what remains
  // when the name is known and can be written.
  const PropertyInfo* property = vumara::FindProperty(name);
  if (property == nullptr) return VUMARA_ERROR_UNKNOWN_PROPERTY;
  if (property->readOnly) return VUMARA_ERROR_READ_ONLY;
  return VUMARA_ERROR_VALUE;
}

}  // namespace

extern "C" {

size_t vumara_property_count(void) { return vumara::Properties().size(); }

vumara_status vumara_property_at(size_t index, vumara_property_info* info) {
  return Guard([&] {
    // Checked here because CopyInfo indexes the catalogue without a check.
    if (index >= vumara::Properties().size()) {
      return Fail(VUMARA_ERROR_ARGUMENT, "there are " + std::to_string(vumara::Properties().size()) +
                                             " properties; no index " + std::to_string(index));
    }
    return CopyInfo(index, info);
  });
}

vumara_status vumara_find_property(const char* name, vumara_property_info* info) {
  return Guard([&] {
    if (name == nullptr) return NullError("the property name");
    const PropertyInfo* property = vumara::FindProperty(name);
    if (property == nullptr) {
      // ParseValue's message says so with a suggestion.
      Property id{};
      int32_t value = 0;
      // The parse is made only for its message, since the name is already known to fail; the id
      // and value it takes are thrown away.
      return Fail(VUMARA_ERROR_UNKNOWN_PROPERTY, vumara::ParseValue(name, "", &id, &value).message());
    }
    return CopyInfo(IndexOf(property), info);
  });
}

vumara_status vumara_property_by_id(int32_t id, vumara_property_info* info) {
  return Guard([&] {
    const PropertyInfo* property = ById(id);
    if (property == nullptr) return UnknownId(id);
    return CopyInfo(IndexOf(property), info);
  });
}

vumara_status vumara_parse_value(const char* name, const char* text, int32_t* id, int32_t* value) {
  return Guard([&] {
    if (name == nullptr) return NullError("the property name");
    if (text == nullptr) return NullError("the value text");
    if (id == nullptr || value == nullptr) return NullError("the id or value out pointer");
    Property property{};
    int32_t parsed = 0;
    const Status status = vumara::ParseValue(name, text, &property, &parsed);
    // The parse writes to locals, so a failure leaves the caller's id and value as they were. No
    // control is involved, so a text can be checked before one exists.
    if (!status) return Fail(ParseFailure(name), status.message());
    *id = static_cast<int32_t>(property);
    *value = parsed;
    return Succeed();
  });
}

vumara_status vumara_format_value(int32_t id, int32_t value, char* text, size_t capacity, size_t* length) {
  return Guard([&] {
    const PropertyInfo* property = ById(id);
    if (property == nullptr) return UnknownId(id);
    // To learn the length, pass a null text with capacity 0 and read it from the
    // VUMARA_ERROR_BUFFER_TOO_SMALL answer.
    return CopyText(vumara::FormatValue(*property, value), text, capacity, length);
  });
}

vumara_status vumara_set(vumara_control* control, const char* name, const char* text) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    if (name == nullptr) return NullError("the property name");
    if (text == nullptr) return NullError("the value text");
    const Status status = control->control->Set(name, text);
    if (status) return Succeed();
    const vumara_status kind = ParseFailure(name);
    // A value that parsed but that the control refused.
    Property id{};
    int32_t parsed = 0;
    // Control::Set gives one Status for a text that does not parse and for a refusal by the
    // control. Parsing again tells them apart: if the text parses, the refusal came later and the
    // status is VUMARA_ERROR_FAILED; otherwise it is the kind found from the name.
    const bool parses = vumara::ParseValue(name, text, &id, &parsed).ok();
    return Fail(parses ? VUMARA_ERROR_FAILED : kind, status.message());
  });
}

vumara_status vumara_get(const vumara_control* control, const char* name, char* text, size_t capacity,
                         size_t* length) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    if (name == nullptr) return NullError("the property name");
    const std::optional<std::string> value = control->control->Get(name);
    // An empty optional means only that the name is unknown, so the value text is not looked at
    // for errors.
    if (!value) {
      Property id{};
      int32_t parsed = 0;
      return Fail(VUMARA_ERROR_UNKNOWN_PROPERTY, vumara::ParseValue(name, "", &id, &parsed).message());
    }
    return CopyText(*value, text, capacity, length);
  });
}

vumara_status vumara_set_value(vumara_control* control, int32_t id, int32_t value) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    const PropertyInfo* property = ById(id);
    if (property == nullptr) return UnknownId(id);
    // The kind is picked before the outcome is known, which is harmless because From ignores it on
    // success. No range is checked in this call; a refusal by the control comes back with its code
    // in the message.
    return From(control->control->Set(property->id, value),
                property->readOnly ? VUMARA_ERROR_READ_ONLY : VUMARA_ERROR_FAILED);
  });
}

vumara_status vumara_get_value(const vumara_control* control, int32_t id, int32_t* value) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    if (value == nullptr) return NullError("the value out pointer");
    const PropertyInfo* property = ById(id);
    // The id is looked up first because Control::Get answers 0 for one it cannot read, which a
    // caller could not tell from a real value of 0.
    if (property == nullptr) return UnknownId(id);
    *value = control->control->Get(property->id);
    return Succeed();
  });
}

}  // extern "C"
