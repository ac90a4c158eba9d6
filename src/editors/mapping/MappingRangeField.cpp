/*
 * Writes one range end into a copy of the channel and returns it, leaving the caller's channel as
 * it was.
 */
#include "editors/mapping/MappingRangeField.h"

namespace kanvel {

MappingChannel withRangeEnd(MappingChannel c, MappingRangeField field, float value) {
  switch (field) {
    case MappingRangeField::inClampMin: c.inClampMin = value; break;
    case MappingRangeField::inClampMax: c.inClampMax = value; break;
    case MappingRangeField::outMapMin: c.outMapMin = value; break;
    case MappingRangeField::outMapMax: c.outMapMax = value; break;
  }
  return c;
}

}  // namespace kanvel
