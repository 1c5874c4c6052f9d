// The field tables of the wire records, read and written by the generic reader of fields.h.
#include "types/records.h"

#include <concepts>

#include "types/fields.h"

namespace types {

// ---------- the field tables, in declared order ----------

namespace fields {

// A record used as a member of another must have its Schema specialised before the row that reads
// that member, so the nested records come first. Key matching forgives ASCII case but not
// underscores: "Entity_ID" is read into entity_id, "entityId" is ignored as unknown.
template <>
struct Schema<LightDevice> {
  // The name goes into the error text of a mismatch, together with the matched row's key rather
  // than the spelling that came: a bad "STATE" is reported as LightDevice.state.
  static constexpr std::string_view name = "LightDevice";
  static constexpr Field<LightDevice> fields[] = {
      F<&LightDevice::entity_id>("entity_id"),
      F<&LightDevice::device_name>("device_name"),
      F<&LightDevice::state>("state"),
  };
};

template <>
struct Schema<FreshAirDevice> {
  static constexpr std::string_view name = "FreshAirDevice";
  static constexpr Field<FreshAirDevice> fields[] = {
      F<&FreshAirDevice::entity_id>("entity_id"),
      F<&FreshAirDevice::device_name>("device_name"),
      F<&FreshAirDevice::state>("state"),
      F<&FreshAirDevice::fanMode>("fanMode"),
  };
};

template <>
struct Schema<SwitchNames1Col> {
  static constexpr std::string_view name = "SwitchNames1Col";
  static constexpr Field<SwitchNames1Col> fields[] = {F<&SwitchNames1Col::single>("single")};
};

template <>
struct Schema<SwitchNames2Col> {
  static constexpr std::string_view name = "SwitchNames2Col";
  static constexpr Field<SwitchNames2Col> fields[] = {
      F<&SwitchNames2Col::left>("left"),
      F<&SwitchNames2Col::right>("right"),
  };
};

template <>
struct Schema<SwitchNames3Col> {
  static constexpr std::string_view name = "SwitchNames3Col";
  static constexpr Field<SwitchNames3Col> fields[] = {
      F<&SwitchNames3Col::left>("left"),
      F<&SwitchNames3Col::middle>("middle"),
      F<&SwitchNames3Col::right>("right"),
  };
};

template <>
struct Schema<SwitchNames4Col> {
  static constexpr std::string_view name = "SwitchNames4Col";
  static constexpr Field<SwitchNames4Col> fields[] = {
      F<&SwitchNames4Col::first>("first"),
      F<&SwitchNames4Col::second>("second"),
      F<&SwitchNames4Col::third>("third"),
      F<&SwitchNames4Col::fourth>("fourth"),
  };
};

template <>
struct Schema<SwitchNames6Col> {
  static constexpr std::string_view name = "SwitchNames6Col";
  static constexpr Field<SwitchNames6Col> fields[] = {
      F<&SwitchNames6Col::first>("first"), F<&SwitchNames6Col::second>("second"),
      F<&SwitchNames6Col::third>("third"), F<&SwitchNames6Col::fourth>("fourth"),
      F<&SwitchNames6Col::fifth>("fifth"), F<&SwitchNames6Col::sixth>("sixth"),
  };
};

// There is no col5 row, so a "col5" in the message is skipped without an error.
template <>
struct Schema<SwitchNames> {
  static constexpr std::string_view name = "SwitchNames";
  static constexpr Field<SwitchNames> fields[] = {
      F<&SwitchNames::col1>("col1"), F<&SwitchNames::col2>("col2"), F<&SwitchNames::col3>("col3"),
      F<&SwitchNames::col4>("col4"), F<&SwitchNames::col6>("col6"),
  };
};

template <>
struct Schema<ColSettings> {
  static constexpr std::string_view name = "ColSettings";
  static constexpr Field<ColSettings> fields[] = {
      F<&ColSettings::autoOnSwitches>("autoOnSwitches"),
      F<&ColSettings::autoOffSwitches>("autoOffSwitches"),
      F<&ColSettings::visibleSwitches>("visibleSwitches"),
      F<&ColSettings::controllableSwitches>("controllableSwitches"),
  };
};

// The keys col1 to col6 here and those inside switchNames do not clash: each object's keys are
// looked up in the table of its own record.
template <>
struct Schema<RegisterAckCommand> {
  using R = RegisterAckCommand;
  static constexpr std::string_view name = "RegisterAckCommand";
  // The true flags matter to fields::write alone; reading does not look at them. Row order does
  // not affect reading either, as long as no two keys differ by case alone: findField tries an
  // exact match over the whole table before a case-blind one.
  static constexpr Field<R> fields[] = {
      F<&R::cmd>("cmd"),
      F<&R::result>("result"),
      F<&R::msg>("msg"),
      F<&R::roomNo>("roomNo", true),
      F<&R::roomName>("roomName", true),
      F<&R::minTemp>("minTemp"),
      F<&R::maxTemp>("maxTemp"),
      F<&R::currentSetTemp>("currentSetTemp", true),
      F<&R::allowControl>("allowControl"),
      F<&R::clientDisplayText>("clientDisplayText", true),
      F<&R::heatModeDisabled>("heatModeDisabled"),
      F<&R::fanOnlyDisabled>("fanOnlyDisabled"),
      F<&R::autoModeDisabled>("autoModeDisabled"),
      F<&R::dryModeDisabled>("dryModeDisabled"),
      F<&R::coolModeDisabled>("coolModeDisabled"),
      F<&R::lightEnabled>("lightEnabled"),
      F<&R::lightDevices>("lightDevices", true),
      F<&R::freshAirEnabled>("freshAirEnabled"),
      F<&R::freshAirDevices>("freshAirDevices", true),
      F<&R::switchNames>("switchNames", true),
      F<&R::col1>("col1", true),
      F<&R::col2>("col2", true),
      F<&R::col3>("col3", true),
      F<&R::col4>("col4", true),
      F<&R::col6>("col6", true),
      F<&R::lightOnlyMode>("lightOnlyMode"),
      F<&R::freshAirOnlyMode>("freshAirOnlyMode"),
      F<&R::hideMode>("hideMode"),
      F<&R::acDisabled>("acDisabled"),
      F<&R::supportName>("supportName", true),
      F<&R::supportPhone>("supportPhone", true),
      F<&R::hideSupportInfo>("hideSupportInfo", true),
  };
};

template <>
struct Schema<StatusPushCommand> {
  using R = StatusPushCommand;
  static constexpr std::string_view name = "StatusPushCommand";
  // A key that is missing or null raises no error and leaves its member at the default, so a
  // partial push reads as a success.
  static constexpr Field<R> fields[] = {
      F<&R::cmd>("cmd"),
      F<&R::roomNo>("roomNo"),
      F<&R::currentTemp>("currentTemp"),
      F<&R::setTemp>("setTemp"),
      F<&R::mode>("mode"),
      F<&R::fanSpeed>("fanSpeed"),
      F<&R::swingMode>("swingMode"),
      F<&R::swingModes>("swingModes"),
      F<&R::power>("power"),
      F<&R::minTemp>("minTemp"),
      F<&R::maxTemp>("maxTemp"),
      F<&R::allowClientControl>("allowClientControl"),
  };
};

template <>
struct Schema<FreshAirStatusPush> {
  using R = FreshAirStatusPush;
  static constexpr std::string_view name = "FreshAirStatusPush";
  // The key is entityId here but entity_id in the device records above; a row must be spelt as its
  // own message spells it.
  static constexpr Field<R> fields[] = {
      F<&R::cmd>("cmd"),
      F<&R::entityId>("entityId"),
      F<&R::state>("state"),
      F<&R::fanMode>("fanMode"),
  };
};

// The five air-conditioner requests share their first four keys.
#define AC_REQUEST_HEAD(R)                                                       \
  F<&R::cmd>("cmd"), F<&R::requestId>("requestId"), F<&R::clientId>("clientId"), \
      F<&R::roomNo>("roomNo")

// The request records are written, not read, in this file. fields::write calls the write function
// of each row, and F supplies one for std::string and std::int64_t members alone, so a member of
// another type needs a writeValue overload and a place in Writable first.
template <>
struct Schema<AdjustRequest> {
  using R = AdjustRequest;
  static constexpr std::string_view name = "AdjustRequest";
  // The macro ends without a comma, so the one after it joins the shared rows to the record's own.
  // Row order is the order on the wire: cmd, requestId, clientId, roomNo, direction, step.
  static constexpr Field<R> fields[] = {AC_REQUEST_HEAD(R), F<&R::direction>("direction"),
                                        F<&R::step>("step")};
};

template <>
struct Schema<PowerRequest> {
  using R = PowerRequest;
  static constexpr std::string_view name = "PowerRequest";
  // An empty mode is left out altogether: the object then ends with power. The other keys are
  // written even when empty or zero.
  static constexpr Field<R> fields[] = {AC_REQUEST_HEAD(R), F<&R::power>("power"),
                                        F<&R::mode>("mode", true)};
};

template <>
struct Schema<ModeRequest> {
  using R = ModeRequest;
  static constexpr std::string_view name = "ModeRequest";
  static constexpr Field<R> fields[] = {AC_REQUEST_HEAD(R), F<&R::mode>("mode")};
};

template <>
struct Schema<FanRequest> {
  using R = FanRequest;
  static constexpr std::string_view name = "FanRequest";
  static constexpr Field<R> fields[] = {AC_REQUEST_HEAD(R), F<&R::fanSpeed>("fanSpeed")};
};

template <>
struct Schema<SwingRequest> {
  using R = SwingRequest;
  static constexpr std::string_view name = "SwingRequest";
  static constexpr Field<R> fields[] = {AC_REQUEST_HEAD(R), F<&R::swingMode>("swingMode")};
};

#undef AC_REQUEST_HEAD

template <>
struct Schema<LightControlRequest> {
  using R = LightControlRequest;
  static constexpr std::string_view name = "LightControlRequest";
  // Unlike the air-conditioner requests, this one drops an empty requestId instead of sending it
  // as an empty value.
  static constexpr Field<R> fields[] = {
      F<&R::cmd>("cmd"),
      F<&R::requestId>("requestId", true),
      F<&R::entityId>("entityId"),
      F<&R::action>("action"),
  };
};

template <>
struct Schema<FreshAirControlRequest> {
  using R = FreshAirControlRequest;
  static constexpr std::string_view name = "FreshAirControlRequest";
  // Here entityId may be left out as well, while value is written even when empty or zero.
  static constexpr Field<R> fields[] = {
      F<&R::cmd>("cmd"),
      F<&R::requestId>("requestId", true),
      F<&R::entityId>("entityId", true),
      F<&R::action>("action"),
      F<&R::value>("value"),
  };
};

}  // namespace fields

// The result can carry a value and an error together: after a mismatch the other fields are still
// filled, so the caller decides whether to use them. With the default rules a mismatched field
// keeps what an earlier key gave it: if "roomNo" fits and a later "ROOMNO" does not, the first
// value stays and the error is set.
template <class R>
Result<R> read(const OrderedJSON& message) {
  return fields::read<R>(message);
}
// The template's body is in this file, so a new inbound record needs a line here and one below
// decode, or its callers do not link.
template Result<RegisterAckCommand> read(const OrderedJSON&);
template Result<StatusPushCommand> read(const OrderedJSON&);
template Result<FreshAirStatusPush> read(const OrderedJSON&);

// A text that does not parse leaves the record at its defaults.
template <class R>
Result<R> decode(std::string_view text) {
  Result<OrderedJSON> message = parseMessage(text);
  if (message.error) return {{}, std::move(message.error)};
  // The branch must be chosen at compile time: the Schema of BaseCommand is not specialised in
  // this file, so read<BaseCommand> would not compile here. It also differs in outcome, since
  // readBaseCommand resets the whole record on a mismatch.
  if constexpr (std::same_as<R, BaseCommand>) {
    return readBaseCommand(message.value);
  } else {
    // The record gets copies of the values, so the parsed document may go when decode returns.
    return read<R>(message.value);
  }
}
template Result<BaseCommand> decode(std::string_view);
template Result<RegisterAckCommand> decode(std::string_view);
template Result<StatusPushCommand> decode(std::string_view);
template Result<FreshAirStatusPush> decode(std::string_view);

// The JSON library finds these overloads by the argument's namespace, so they must stay in the
// same one as the records. Whatever j held before is replaced.
void to_json(OrderedJSON& j, const AdjustRequest& r) { j = fields::write(r); }
void to_json(OrderedJSON& j, const PowerRequest& r) { j = fields::write(r); }
void to_json(OrderedJSON& j, const ModeRequest& r) { j = fields::write(r); }
void to_json(OrderedJSON& j, const FanRequest& r) { j = fields::write(r); }
void to_json(OrderedJSON& j, const SwingRequest& r) { j = fields::write(r); }
void to_json(OrderedJSON& j, const LightControlRequest& r) { j = fields::write(r); }
void to_json(OrderedJSON& j, const FreshAirControlRequest& r) { j = fields::write(r); }

// Without an indent argument dump puts everything on one line, and line breaks inside strings are
// escaped. Non-ASCII text stays as UTF-8; a string that is not valid UTF-8 makes dump throw.
std::string encodeCompact(const OrderedJSON& value) { return value.dump(); }

}  // namespace types
