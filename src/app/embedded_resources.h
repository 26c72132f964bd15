// Resource ids of the executable, the own version text and the skin hand-over.
#pragma once

#include <cstdint>
#include <span>
#include <string>

inline constexpr int kResVersion = 1;
inline constexpr int kResIcon = 101;
inline constexpr int kResNetCheckerExe = 105;
inline constexpr int kResProductXml = 106;
inline constexpr int kResPng108 = 108;
inline constexpr int kResNetCheckerConfig = 109;
inline constexpr int kResLangXml = 131;
inline constexpr int kResSkinZip = 133;
inline constexpr int kResBackgroundPng = 136;

// "%d.%d.%d.%d" (fourParts) or "%d.%d.%d" of the version block's file version;
// "4.5.9" when the block is missing or too short.
std::wstring GetOwnVersion(bool fourParts);
std::wstring FormatOwnVersion(std::span<const std::uint8_t> versionBlock, bool fourParts);

// Finds the skin archive (ZIPRES 133) and hands it to the UI toolkit. False
// when it is missing; the toolkit then has no skin.
bool LoadSkin();

// The archive handed over by LoadSkin; empty before or when it failed.
std::span<const std::uint8_t> GetSkinArchive();
