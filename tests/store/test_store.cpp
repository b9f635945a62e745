// The store against the local store layer: products from a settings file, purchase,
// failure, cancel and restore flows, the events handed to script functions, finishing.
#include "StoreTestSupport.h"

#include "talp/extra/store/StorePaymentTransaction.h"
#include "talp/extra/store/StorePlatform.h"

using namespace talp;
using namespace talp::extra;

namespace {

// Each product stands for one outcome: gems.small has no purchase entry and succeeds by default,
// gems.large fails and coins is cancelled. coins also lacks a description, a price locale and an
// error code, so the tests can check what is filled in for them.
const char* kCatalogue = R"({
  "products": [
    {"productIdentifier": "gems.small", "localizedTitle": "Small gems", "localizedDescription": "10 gems",
     "price": 0.99, "priceLocale": "en_US"},
    {"productIdentifier": "gems.large", "localizedTitle": "Large gems", "localizedDescription": "100 gems",
     "price": 9.99, "priceLocale": "en_US"},
    {"productIdentifier": "coins", "localizedTitle": "Coins", "price": 2}
  ],
  "purchases": {
    "gems.large": {"outcome": "failed", "errorCode": 5, "errorDescription": "payment declined"},
    "coins": {"outcome": "cancelled", "errorDescription": "user cancelled"}
  },
  "restorable": [
    {"productIdentifier": "gems.small", "transactionIdentifier": "older.1", "quantity": 3, "date": 1600000000.5}
  ]
})";

} // namespace

// The request is out of order and names gems.small twice. Five identifiers come back as two
// products in catalogue order, gems.small before coins, and two invalid ones in sorted order,
// whatever order they were asked in.
TEST_F(StoreTest, ProductsComeFromTheSettingsInTheirOrderWithInvalidIdentifiers)
{
    useSettings(kCatalogue);
    load({"coins", "unknown.b", "gems.small", "unknown.a", "gems.small"});
    auto list = eventsFor(21);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].onMainThread);
    // A reference into the local copy of the events, as are the vectors taken from it below, so
    // the list has to stay in scope for the rest of the checks.
    const ValueMap& e = list[0].event;
    const ValueVector& products = e.at("products").asValueVector();
    ASSERT_EQ(products.size(), 2u);
    EXPECT_EQ(products[0].asValueMap().at("productIdentifier").asString(), "gems.small");
    EXPECT_EQ(products[0].asValueMap().at("localizedTitle").asString(), "Small gems");
    EXPECT_EQ(products[0].asValueMap().at("localizedDescription").asString(), "10 gems");
    EXPECT_EQ(products[0].asValueMap().at("priceLocale").asString(), "en_US");
    EXPECT_FLOAT_EQ(products[0].asValueMap().at("price").asFloat(), 0.99f);
    // Missing texts become empty ones.
    EXPECT_EQ(products[1].asValueMap().at("localizedDescription").asString(), "");
    ASSERT_TRUE(e.count("invalidProductsId"));
    const ValueVector& invalid = e.at("invalidProductsId").asValueVector();
    ASSERT_EQ(invalid.size(), 2u);
    EXPECT_EQ(invalid[0].asString(), "unknown.a");
    EXPECT_EQ(invalid[1].asString(), "unknown.b");

    Store* store = Store::sharedStore();
    EXPECT_TRUE(store->isProductLoaded("gems.small"));
    EXPECT_TRUE(store->isProductLoaded("coins"));
    // In the catalogue but not in the request: being known to the settings does not make a product
    // loaded.
    EXPECT_FALSE(store->isProductLoaded("gems.large"));
    EXPECT_FALSE(store->isProductLoaded(nullptr));
    EXPECT_FALSE(store->isLoadProductsPending());
}

// The key is absent and not an empty list, so a script must test for its presence before reading
// it.
TEST_F(StoreTest, ResponseWithoutInvalidIdentifiersHasNoInvalidList)
{
    useSettings(kCatalogue);
    load({"gems.small"});
    EXPECT_EQ(eventsFor(21)[0].event.count("invalidProductsId"), 0u);
}

// The second call is dropped whole: its handler gets no event, not even a failure, and its product
// is not added to the running request. A caller has to look at isLoadProductsPending to know.
TEST_F(StoreTest, LoadWhilePendingIsIgnoredAndTheFirstCallbackStillAnswered)
{
    useSettings(kCatalogue);
    Store* store = Store::sharedStore();
    store->loadProducts({"gems.small"}, 21);
    EXPECT_TRUE(store->isLoadProductsPending());
    store->loadProducts({"coins"}, 22);
    ASSERT_TRUE(pumpUntil([&] { return !eventsFor(21).empty(); }));
    // Time for a late answer to handler 22 to show up, since the checks below are about events
    // that must not come.
    pumpFor(50);
    EXPECT_EQ(eventsFor(21).size(), 1u);
    EXPECT_TRUE(eventsFor(22).empty());
    EXPECT_FALSE(store->isProductLoaded("coins"));
    // Once answered, a new load runs.
    load({"coins"}, 23);
    EXPECT_TRUE(store->isProductLoaded("coins"));
}

TEST_F(StoreTest, CancelledAndFailedLoadsReachTheCallbackAsFailureEvents)
{
    useSettings(kCatalogue);
    Store* store = Store::sharedStore();
    store->loadProducts({"gems.small"}, 21);
    store->cancelLoadProducts();
    // No frame runs between the cancel and this read, so cancelLoadProducts must call the handler
    // before it returns. Scripts can therefore be re-entered from inside that call.
    auto list = eventsFor(21);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].event.at("errorCode").asInt(), -1);
    EXPECT_EQ(list[0].event.at("errorString").asString(), "TPStoreProductsRequestErrorCancelled");
    EXPECT_FALSE(store->isLoadProductsPending());
    pumpFor(50);
    // The cancelled answer never arrives.
    EXPECT_EQ(eventsFor(21).size(), 1u);
    EXPECT_FALSE(store->isProductLoaded("gems.small"));
    store->cancelLoadProducts(); // nothing running: no event
    // Counts the events of every handler, so one sent anywhere by the second cancel would be
    // noticed.
    EXPECT_EQ(events.size(), 1u);

    Store::purgeSharedStore();
    StoreLocalQueue::destroyInstance();
    useSettings(R"({"productsRequestError": {"code": 5001, "description": "store unreachable"}})");
    // Handler 24 keeps this answer apart from the cancelled one, which is still recorded under 21.
    load({"gems.small"}, 24);
    auto failed = eventsFor(24);
    EXPECT_EQ(failed[0].event.at("errorCode").asInt(), 5001);
    EXPECT_EQ(failed[0].event.at("errorString").asString(), "store unreachable");
    // A failure event has no products key, which lets a script tell it from a successful answer
    // with an empty list.
    EXPECT_EQ(failed[0].event.count("products"), 0u);
}

TEST_F(StoreTest, MissingOrMalformedSettingsGiveAnEmptyCatalogue)
{
    // An empty file, broken JSON, a root that is not an object and a products member of the wrong
    // type. All four must end in a normal answer that lists the requested identifier as invalid,
    // not in a failure event.
    for (const char* text : {"", "{ not json", "[1, 2]", R"({"products": 7})"}) {
        Store::purgeSharedStore();
        StoreLocalQueue::destroyInstance();
        // load() waits for an event of handler 21, so one left from the previous round would
        // satisfy it at once and the old answer would be checked again.
        events.clear();
        useSettings(text);
        load({"gems.small"});
        const ValueMap e = eventsFor(21)[0].event;
        EXPECT_TRUE(e.at("products").asValueVector().empty()) << text;
        EXPECT_EQ(e.at("invalidProductsId").asValueVector().size(), 1u) << text;
        EXPECT_FALSE(Store::sharedStore()->purchase("gems.small", nullptr)) << text;
    }
    Store::purgeSharedStore();
    StoreLocalQueue::destroyInstance();
    // With no file at all, purchases stay allowed; it takes an explicit canMakePayments of false
    // to turn them off.
    StoreLocalQueue::setSettingsFile(testFile("no_such_store_settings.json"));
    EXPECT_TRUE(Store::sharedStore()->canMakePurchases());
}

TEST_F(StoreTest, CanMakePurchasesFollowsTheSettings)
{
    useSettings(R"({"canMakePayments": false})");
    EXPECT_FALSE(Store::sharedStore()->canMakePurchases());
}

// gems.small is in the catalogue but was never loaded. The refusal is told by the return value
// alone: the listener gets no event and the queue no entry, so a caller that ignores the result
// waits for nothing.
TEST_F(StoreTest, PurchaseOfAProductNotLoadedIsRefused)
{
    useSettings(kCatalogue);
    Store* store = Store::sharedStore();
    store->postInitWithTransactionListener(kListener);
    EXPECT_FALSE(store->purchase("gems.small", "player-1"));
    EXPECT_FALSE(store->purchase(nullptr, nullptr));
    pumpFor(50);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(StoreLocalQueue::getInstance()->getUnfinishedCount(), 0u);
}

TEST_F(StoreTest, PurchaseOutcomesReachTheListenerOnceEach)
{
    // The expected event for each product of the catalogue. coins has no errorCode in the
    // settings, so its 2 is the code the store layer supplies for a cancellation.
    struct Case
    {
        const char* product;
        const char* state;
        int errorCode;
        const char* errorString;
        bool hasReceipt;
    };
    const Case cases[] = {
        {"gems.small", "purchased", 0, "", true},
        {"gems.large", "failed", 5, "payment declined", false},
        {"coins", "cancelled", 2, "user cancelled", false},
    };
    useSettings(kCatalogue);
    load({"gems.small", "gems.large", "coins"});
    Store* store = Store::sharedStore();
    store->postInitWithTransactionListener(kListener);
    for (const auto& c : cases) {
        // Drops the previous product's event so that transactionAt(0) is the one from this
        // purchase.
        events.clear();
        ASSERT_TRUE(store->purchase(c.product, "player-7"));
        ASSERT_TRUE(pumpUntil([&] { return !eventsFor(kListener).empty(); })) << c.product;
        pumpFor(30);
        auto list = eventsFor(kListener);
        ASSERT_EQ(list.size(), 1u) << c.product;
        EXPECT_TRUE(list[0].onMainThread);
        const ValueMap t = transactionAt(0);
        EXPECT_EQ(t.at("state").asString(), c.state) << c.product;
        EXPECT_EQ(t.at("productIdentifier").asString(), c.product);
        EXPECT_EQ(t.at("userInfo").asString(), "player-7");
        EXPECT_EQ(t.at("quantity").asInt(), 1);
        EXPECT_EQ(t.at("errorCode").asInt(), c.errorCode);
        EXPECT_EQ(t.at("errorString").asString(), c.errorString);
        EXPECT_EQ(t.at("receiptVerifyMode").asInt(), 0);
        // With mode 0 no check runs and the status stays at -1. A status of 0 means verified, so
        // the two must not be confused.
        EXPECT_EQ(t.at("receiptVerifyStatus").asInt(), -1);
        // The receipt key exists for the successful purchase alone; failed and cancelled ones
        // leave it out instead of carrying an empty string.
        EXPECT_EQ(t.count("receipt") != 0, c.hasReceipt) << c.product;
        EXPECT_EQ(t.count("originalTransaction"), 0u);
        EXPECT_FALSE(t.at("transactionIdentifier").asString().empty());
        // Present-day dates keep sub-second precision.
        const double date = t.at("date").asDouble();
        const double now =
            double(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                       .count());
        // The date has to travel as a double. Near 1.7 billion seconds a float moves in steps of
        // 128, so a value squeezed through one could be off by up to 64 seconds and miss this 5
        // second margin.
        EXPECT_NEAR(date, now, 5.0);
        EXPECT_NE(store->getTransaction(t.at("transactionIdentifier").asString()), nullptr);
    }
    // Failed and cancelled transactions are kept just like purchased ones, so a script has to
    // finish all three.
    EXPECT_EQ(store->getTransactionCount(), 3u);
}

TEST_F(StoreTest, ReceiptKeepsEveryByteAndNamesTheTransaction)
{
    useSettings(R"({"products": [{"productIdentifier": "p"}, {"productIdentifier": "z"}],
                    "purchases": {"z": {"receipt": "ab\u0000cd"}}})");
    load({"p", "z"});
    Store* store = Store::sharedStore();
    store->postInitWithTransactionListener(kListener);
    store->purchase("p", nullptr);
    ASSERT_TRUE(pumpUntil([&] { return eventsFor(kListener).size() == 1; }));
    ValueMap t = transactionAt(0);
    // A null user info is reported as an empty string, so the key is there either way.
    EXPECT_EQ(t.at("userInfo").asString(), "");
    const std::string receipt = t.at("receipt").asString();
    // Without a receipt in the settings the store layer writes one as JSON text. The search is for
    // exact characters, so a space after the colon would break it.
    EXPECT_NE(receipt.find("\"transaction_id\":\"" + t.at("transactionIdentifier").asString() + "\""),
              std::string::npos);
    EXPECT_NE(receipt.find("\"product_id\":\"p\""), std::string::npos);

    store->purchase("z", nullptr);
    ASSERT_TRUE(pumpUntil([&] { return eventsFor(kListener).size() == 2; }));
    t = transactionAt(1);
    // The explicit length of 5 is needed, as the literal would otherwise end at the zero byte and
    // compare as "ab". Any step that handles the receipt as a C string would cut it there too.
    EXPECT_EQ(t.at("receipt").asString(), std::string("ab\0cd", 5));
}

// Store and queue each keep their own record of a transaction, so both counts are checked after
// every call: they stay at 2 for unknown and null identifiers, drop to 1 together, and stay at 1
// when the same one is finished again.
TEST_F(StoreTest, FinishingForgetsTheTransactionOnceAndUnknownIdsDoNothing)
{
    useSettings(kCatalogue);
    load({"gems.small", "gems.large"});
    Store* store = Store::sharedStore();
    store->postInitWithTransactionListener(kListener);
    store->purchase("gems.small", nullptr);
    store->purchase("gems.large", nullptr);
    ASSERT_TRUE(pumpUntil([&] { return eventsFor(kListener).size() == 2; }));
    auto* queue = StoreLocalQueue::getInstance();
    EXPECT_EQ(queue->getUnfinishedCount(), 2u);
    // Copied as a string because the identifier is still needed after the store has forgotten its
    // transaction.
    const std::string first = transactionAt(0).at("transactionIdentifier").asString();

    store->finishTransaction("no.such.transaction");
    store->finishTransaction(nullptr);
    EXPECT_EQ(store->getTransactionCount(), 2u);
    EXPECT_EQ(queue->getUnfinishedCount(), 2u);

    store->finishTransaction(first.c_str());
    EXPECT_EQ(store->getTransaction(first), nullptr);
    EXPECT_EQ(store->getTransactionCount(), 1u);
    EXPECT_EQ(queue->getUnfinishedCount(), 1u);
    store->finishTransaction(first.c_str());
    EXPECT_EQ(store->getTransactionCount(), 1u);
    EXPECT_EQ(queue->getUnfinishedCount(), 1u);
}

TEST_F(StoreTest, UnfinishedTransactionsAreReportedAgainAfterARestart)
{
    useSettings(kCatalogue);
    load({"gems.small"});
    Store* store = Store::sharedStore();
    store->postInitWithTransactionListener(kListener);
    store->purchase("gems.small", nullptr);
    ASSERT_TRUE(pumpUntil([&] { return eventsFor(kListener).size() == 1; }));
    const std::string id = transactionAt(0).at("transactionIdentifier").asString();

    // The queue outlives the store, as the platform's does.
    Store::purgeSharedStore();
    events.clear();
    store = Store::sharedStore();
    EXPECT_TRUE(store->canMakePurchases()); // reaches the platform side, which starts observing
    pumpFor(30);
    EXPECT_TRUE(events.empty()); // held until a listener is set
    store->postInitWithTransactionListener(kListener);
    // No frame runs after the listener is set, so the held transaction must be delivered inside
    // postInitWithTransactionListener itself. Script state the handler relies on has to be ready
    // before that call.
    ASSERT_EQ(eventsFor(kListener).size(), 1u);
    EXPECT_EQ(transactionAt(0).at("transactionIdentifier").asString(), id);
    EXPECT_EQ(transactionAt(0).at("state").asString(), "purchased");

    // Finishing takes the transaction out of the queue as well, so the third store has nothing to
    // report again.
    store->finishTransaction(id.c_str());
    Store::purgeSharedStore();
    events.clear();
    Store::sharedStore()->postInitWithTransactionListener(kListener);
    pumpFor(50);
    EXPECT_TRUE(events.empty());
}

TEST_F(StoreTest, RestoreReportsRestoredTransactionsWithTheirOriginals)
{
    useSettings(kCatalogue);
    load({"gems.small"});
    Store* store = Store::sharedStore();
    store->postInitWithTransactionListener(kListener);
    store->purchase("gems.small", "player-2");
    ASSERT_TRUE(pumpUntil([&] { return eventsFor(kListener).size() == 1; }));
    const std::string purchasedId = transactionAt(0).at("transactionIdentifier").asString();

    store->restore();
    // Three events in total: the purchase above, then the settings' restorable entry, then the
    // purchase made in this session. The indexes 1 and 2 below rely on that order.
    ASSERT_TRUE(pumpUntil([&] { return eventsFor(kListener).size() == 3; }));
    // Held by value because transactionAt returns a temporary; the reference to the nested
    // original below would dangle without it.
    const ValueMap older = transactionAt(1);
    EXPECT_EQ(older.at("state").asString(), "restored");
    EXPECT_EQ(older.at("receiptVerifyStatus").asInt(), -1);
    EXPECT_EQ(older.count("receipt"), 0u);
    const ValueMap& original = older.at("originalTransaction").asValueMap();
    EXPECT_EQ(original.at("transactionIdentifier").asString(), "older.1");
    EXPECT_EQ(original.at("state").asString(), "purchased");
    EXPECT_EQ(original.at("quantity").asInt(), 3);
    // The fraction .5 is exact in a double, so the date from the settings must come through
    // without rounding to whole seconds.
    EXPECT_DOUBLE_EQ(original.at("date").asDouble(), 1600000000.5);
    EXPECT_EQ(original.at("receiptVerifyStatus").asInt(), -1);

    const ValueMap again = transactionAt(2);
    EXPECT_EQ(again.at("state").asString(), "restored");
    EXPECT_EQ(again.at("userInfo").asString(), "player-2");
    // Restoring makes a new transaction with its own identifier, while the nested original keeps
    // the one from the purchase. The user info is carried over to the new one.
    EXPECT_NE(again.at("transactionIdentifier").asString(), purchasedId);
    EXPECT_EQ(again.at("originalTransaction").asValueMap().at("transactionIdentifier").asString(), purchasedId);
}

TEST_F(StoreTest, ReceiptVerifySettingsAndTheirDefaults)
{
    useSettings("{}");
    Store* store = Store::sharedStore();
    EXPECT_EQ(store->getReceiptVerifyMode(), 0);
    // The sandbox flag is off until a mode is set, but setReceiptVerifyMode with the mode alone
    // turns it on. Production use has to pass false explicitly, as the next call does.
    EXPECT_FALSE(StorePlatform::sharedStore()->isSandbox());
    EXPECT_EQ(store->getReceiptVerifyServerUrl(), nullptr);
    store->setReceiptVerifyMode(2);
    EXPECT_EQ(store->getReceiptVerifyMode(), 2);
    EXPECT_TRUE(StorePlatform::sharedStore()->isSandbox());
    store->setReceiptVerifyMode(1, false);
    EXPECT_FALSE(StorePlatform::sharedStore()->isSandbox());
    store->setReceiptVerifyServerUrl("https://127.0.0.1:1/verify");
    EXPECT_STREQ(store->getReceiptVerifyServerUrl(), "https://127.0.0.1:1/verify");
    store->setReceiptVerifyServerUrl(nullptr);
    // Null clears the URL, and an unset URL reads back as null and not as an empty string.
    EXPECT_EQ(store->getReceiptVerifyServerUrl(), nullptr);
    const auto& verify = StoreLocalQueue::getInstance()->getVerifySettings();
    EXPECT_FALSE(verify.allowPlainHttp);
    // rfind with position 0 matches at the start only, so this is a prefix test. Both default
    // endpoints must be https because plain HTTP is refused by default.
    EXPECT_EQ(verify.productionUrl.rfind("https://", 0), 0u);
    EXPECT_EQ(verify.sandboxUrl.rfind("https://", 0), 0u);
}

// Needs no store, hence no fixture. The names run from 0 to 5, and a value just outside on either
// side gives "unknown" instead of reading past the table.
TEST(StorePaymentTransaction, StateNamesAndBounds)
{
    EXPECT_STREQ(StorePaymentTransaction::stateName(0), "unknown");
    EXPECT_STREQ(StorePaymentTransaction::stateName(1), "purchasing");
    EXPECT_STREQ(StorePaymentTransaction::stateName(5), "cancelled");
    EXPECT_STREQ(StorePaymentTransaction::stateName(6), "unknown");
    EXPECT_STREQ(StorePaymentTransaction::stateName(-1), "unknown");
}
