// Files written and read back by the tests.
#pragma once

#include <QColor>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velvo::testing {

// A PNG of the given size filled with one colour; the folders on the way are created. Throws
// std::runtime_error when it cannot be written.
void writePng(const std::filesystem::path& file, int width = 2, int height = 2,
              QColor colour = QColor(231, 143, 54));
// The bytes of a 64 × 64 PNG cut in half: its header reads, its pixels do not decode.
std::string undecodablePng();

// Writes the bytes as they are, creating the folders on the way. Throws std::runtime_error
// when the file cannot be written.
void writeBytes(const std::filesystem::path& file, std::string_view bytes);
// Every byte of the file; empty when it cannot be read.
std::string readBytes(const std::filesystem::path& file);

void writeJson(const std::filesystem::path& file, const nlohmann::json& value);
nlohmann::json readJson(const std::filesystem::path& file);

} // namespace velvo::testing
