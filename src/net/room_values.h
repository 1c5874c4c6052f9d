#pragma once
// The room state's values as built from the typed records.
#include <string_view>

#include "net/payload.h"
#include "types/records.h"

namespace net {

// All five nested tables, every name present (empty when the message lacked it); null without
// switch names.
Value convertSwitchNames(const std::optional<types::SwitchNames>& names);

// The 29 keys of the room profile that a registration acknowledgement stores.
Value roomInfoFromAck(const types::RegisterAckCommand& ack);

// The ten keys of the air conditioner's status.
Value acStatusFromPush(const types::StatusPushCommand& push);

// The message text cut to at most `limit` bytes plus "...(truncated)", never inside a UTF-8
// character; shorter texts come back whole.
std::string truncateForLog(std::string_view text, std::size_t limit);

}  // namespace net
