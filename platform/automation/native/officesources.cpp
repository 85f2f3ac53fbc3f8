/*
 * Defines the destructors of both source interfaces here, outside their header.
 */
#include "officesources.h"

namespace automation::native {

SheetStream::~SheetStream() = default;
WorkbookSource::~WorkbookSource() = default;

} // namespace automation::native
