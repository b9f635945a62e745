/*
 * Manages the counted reference from a transaction to its original.
 */
#include "talp/extra/store/StorePlatformTransaction.h"

namespace talp {
namespace extra {

StorePlatformTransaction::~StorePlatformTransaction()
{
    if (_original) _original->release();
}

void StorePlatformTransaction::setOriginal(StorePlatformTransaction* original)
{
    if (original == _original) return;
    // Retained first, because the outgoing original may hold the last reference to the new one.
    if (original) original->retain();
    if (_original) _original->release();
    _original = original;
}

} // namespace extra
} // namespace talp
