/*
 * Asks the service whether a pet's file list has changed and accepts a new list only after
 * checking it. fetchPetLinkIndex sends the stored content hash and decodes a 200 reply, and
 * validatePetLinkIndex then throws on the first broken rule. The caller therefore gets nothing, a
 * validated index or an exception.
 */
#include "account_link/pet_link_index_fetch.h"

#include "account_link/pet_link_constants.h"
#include "account_link/pet_link_content_hash.h"
#include "account_link/pet_link_data.h"
#include "account_link/pet_link_error.h"
#include "account_link/pet_link_request.h"
#include "account_link/pet_link_text_rules.h"
#include "library/pet_pack_import_error.h"
#include "library/petpack_archive_path.h"

#include <limits>
#include <set>

namespace velvo {

void validatePetLinkIndex(const PetLinkIndexResponse& index) {
    if (index.files.empty() || index.files.size() > petLinkFileIndexMaximumEntries) {
        throw PetPackImportError::archiveTooManyEntries();
    }
    // The views point into the index's own strings, which outlive this set.
    std::set<std::string_view> seen;
    std::int64_t total = 0;
    // An overflow is noted rather than thrown at once, so a malformed entry later in the list
    // still decides the error.
    bool totalOverflowed = false;
    for (const auto& entry : index.files) {
        // The archive rule already refuses the names the journal keeps for itself.
        if (!isSafeArchivePath(entry.path) || entry.path.ends_with('/')) {
            throw PetLinkError::malformedResponse("unsafe index path");
        }
        if (!isPetLinkHash(entry.sha256)) {
            throw PetLinkError::malformedResponse("bad index digest");
        }
        if (entry.size < 0) {
            throw PetLinkError::malformedResponse("negative index size");
        }
        if (!seen.insert(entry.path).second) {
            throw PetLinkError::malformedResponse("repeated index path");
        }
        // Compares with the room left instead of adding first, since signed overflow is undefined.
        // With total at the maximum minus 10, a size of 11 is flagged and a size of 10 is added.
        if (entry.size > std::numeric_limits<std::int64_t>::max() - total) {
            totalOverflowed = true;
        } else {
            total += entry.size;
        }
    }
    if (totalOverflowed || total > petLinkIndexMaximumTotalBytes) {
        throw PetPackImportError::archiveTooLarge();
    }
    if (!isPetLinkHash(index.contentHash) || petLinkContentHash(index.files) != index.contentHash) {
        throw PetLinkError::contentMismatch();
    }
}

std::optional<PetLinkIndexResponse> fetchPetLinkIndex(const PetLinkState& state,
                                                      const PetLinkRequestMaker& makeRequest) {
    // The id becomes part of the request path, so it is checked before the path is put together.
    if (!isPetLinkIdentifier(state.petId)) {
        throw PetLinkError::malformedResponse("stored pet id is not an identifier");
    }
    auto request =
        makeRequest(std::string(petLinkClientPathPrefix) + "pets/" + state.petId + "/index");
    request.setHeader("If-None-Match", state.contentHash);
    const auto reply = petLinkData(request, petLinkIndexReplyMaximumBytes);
    if (reply.response.statusCode == 304) {
        return std::nullopt;
    }
    if (reply.response.statusCode != 200) {
        throw petLinkError(reply.response, reply.body);
    }
    PetLinkIndexResponse index;
    try {
        index = PetLinkIndexResponse::decode(nlohmann::json::parse(reply.body));
    } catch (const std::exception&) {
        // Catching std::exception folds JSON syntax errors and missing or mistyped members into
        // one error.
        throw PetLinkError::malformedResponse("index reply does not decode");
    }
    // Covers a service that answers 200 with the full index although nothing changed.
    if (index.contentHash == state.contentHash) {
        return std::nullopt;
    }
    validatePetLinkIndex(index);
    return index;
}

} // namespace velvo
