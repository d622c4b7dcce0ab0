#pragma once

namespace velvo {

// Unpacks the zip archive at `archivePath` into the existing folder `destinationPath`.
//
// Before anything is written, the archive's own size, its entry count and the sum of its
// entries' declared sizes are held to the pet-pack limits, and every entry must be a regular
// file or a folder whose raw name passes the pet-pack path rule, stored or deflated, not
// encrypted. Then each entry is created beneath the destination's descriptor, one component at
// a time, never through a symbolic link and never over something that exists; a file that
// grows past its declared size, data that fails its CRC, or a total past the budget stops the
// extraction.
//
// Throws ExtractionRefusal. What was written before a refusal stays; the caller removes its
// staging folder.
void extractPetPackArchive(const char* archivePath, const char* destinationPath);

} // namespace velvo
