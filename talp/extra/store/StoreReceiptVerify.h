// Receipt verification modes and the statuses a transaction report carries.
#pragma once

namespace talp {
namespace extra {

enum StoreReceiptVerifyMode
{
    TPStoreReceiptVerifyModeNone = 0,
    TPStoreReceiptVerifyModeDevice = 1,
    TPStoreReceiptVerifyModeServer = 2,
};

// Any other value is the verification service's own non-zero status, passed through.
enum StoreReceiptVerifyStatus
{
    TPStoreReceiptVerifyStatusUnknownError = -5,
    TPStoreReceiptVerifyStatusInvalidReceipt = -4,
    TPStoreReceiptVerifyStatusRequestFailed = -3,
    TPStoreReceiptVerifyStatusInvalidResult = -2,
    TPStoreReceiptVerifyStatusNone = -1,
    TPStoreReceiptVerifyStatusOK = 0,
};

} // namespace extra
} // namespace talp
