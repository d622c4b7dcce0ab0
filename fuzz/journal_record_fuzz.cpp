// The custom-asset journal's record decoder over arbitrary transaction.json bytes.
#include "custom_actions/custom_asset_transaction.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        velvo::CustomAssetTransaction record =
            velvo::decodeCustomAssetTransaction(velvo::fuzz::bytesOf(data, size));
        // A record that was read is written back and read again as the same record, as a
        // rollback relies on.
        velvo::fuzz::require(velvo::decodeCustomAssetTransaction(
                                 velvo::encodeCustomAssetTransaction(record)) == record);
    } catch (const velvo::CustomAssetTransactionDecodingError&) {
    }
    return 0;
}
