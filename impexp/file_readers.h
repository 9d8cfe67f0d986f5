#pragma once
// The file readers reached through the file-type dispatch. Each parses the file
// itself, checks its own root, and throws TError "Could not open file!",
// "Empty document!" or "Document of the wrong type!".

#include <cstdint>
#include <string>

class TImpExp;

/// The file-type dispatch: RTTM text, or XML by its root element
/// ("AVEvents", "Trans", "annotation").
void LoadXmlFile(TImpExp& doc, const std::string& path, bool skipSources, bool addSourceOffset,
                 int32_t forcedCamera);

void ReadAVEvents(TImpExp& doc, const std::string& path, bool skipSources, bool addSourceOffset,
                  int32_t forcedCamera);
void WriteAVEvents(const TImpExp& doc, const std::string& path);

void ReadTranscriber(TImpExp& doc, const std::string& path);
void ReadAnvil(TImpExp& doc, const std::string& path);

/// True when the first non-blank line of the file is an RTTM SPEAKER record.
bool LooksLikeRttm(const std::string& path);
/// Throws TError "Malformed RTTM line!" for a bad SPEAKER line.
void ReadRttm(TImpExp& doc, const std::string& path);
