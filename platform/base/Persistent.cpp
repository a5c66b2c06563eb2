/*
 * By default a copy passes control to the source and back to the target, which throws
 * EConvertError.
 */
#include "platform/base/Persistent.h"

#include "platform/base/Exceptions.h"

namespace kalvero {

void TPersistent::Assign(const TPersistent* Source) {
    if (Source)
        Source->AssignTo(this);
    else
        AssignError(nullptr);
}

// Called on Dest, so the message names Dest's class as the target.
void TPersistent::AssignTo(TPersistent* Dest) const { Dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent* Source) const {
    const std::string SourceName = Source ? Source->ClassName() : std::string("nil");
    throw EConvertError(Format("Cannot assign a %s to a %s", SourceName, ClassName()));
}

}  // namespace kalvero
