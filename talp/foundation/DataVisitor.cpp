/*
 * Supplies the default handlers of the visitor: each typed overload passes its object to the pure
 * virtual visitObject. The complete class headers are needed here because a forward declaration
 * does not tell the compiler that a type converts to Ref.
 */
#include "talp/foundation/DataVisitor.h"

#include "talp/foundation/__Array.h"
#include "talp/foundation/__Bool.h"
#include "talp/foundation/__Dictionary.h"
#include "talp/foundation/__Double.h"
#include "talp/foundation/__Float.h"
#include "talp/foundation/__Integer.h"
#include "talp/foundation/__String.h"

namespace talp {

void DataVisitor::visit(const __Bool* p)
{
    visitObject(p);
}
void DataVisitor::visit(const __Integer* p)
{
    visitObject(p);
}
void DataVisitor::visit(const __Float* p)
{
    visitObject(p);
}
void DataVisitor::visit(const __Double* p)
{
    visitObject(p);
}
void DataVisitor::visit(const __String* p)
{
    visitObject(p);
}
void DataVisitor::visit(const __Array* p)
{
    visitObject(p);
}
void DataVisitor::visit(const __Dictionary* p)
{
    visitObject(p);
}

} // namespace talp
