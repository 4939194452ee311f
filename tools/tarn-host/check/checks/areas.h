// The checks of the battery, by area: one source file each, registered in checks.cpp.
// Internal to check/; the battery itself is checks.h.
#ifndef TARN_HOST_CHECK_CHECKS_AREAS_H
#define TARN_HOST_CHECK_CHECKS_AREAS_H

#include "check/checks.h"

namespace tarn_host::checks {

// exports_checks.cpp: the module file's exports.
CheckOutcome exportsFactoryOnly(const CheckContext& context);

// factory_checks.cpp: what the factory is given, a host or none, and a path.
CheckOutcome nullHost(const CheckContext& context);
CheckOutcome pathCopied(const CheckContext& context);

// lifetime_checks.cpp: objects side by side, and their deletion.
CheckOutcome independentObjects(const CheckContext& context);
CheckOutcome detachLast(const CheckContext& context);

// kind_checks.cpp: kinds the script must ignore, and kind 5 with null.
CheckOutcome outOfRangeKinds(const CheckContext& context);
CheckOutcome releaseNull(const CheckContext& context);

// reply_checks.cpp: the script's replies, and the host's replies it hands back.
CheckOutcome messageReplies(const CheckContext& context);
CheckOutcome repliesHandedBack(const CheckContext& context);

// command_checks.cpp: the commands' form, and a storm of random notifications.
CheckOutcome wellFormedCommands(const CheckContext& context);
CheckOutcome storm(const CheckContext& context);

// memory_checks.cpp: memory over a long run.
CheckOutcome memoryFlat(const CheckContext& context);

} // namespace tarn_host::checks

#endif
