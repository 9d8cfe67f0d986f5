#pragma once
// The file readers reached through the file-type dispatch. The dispatch opens
// the file once and hands the open file to the reader, which reads it again
// from its start, checks its own root, and throws TError "Could not open
// file!", "Empty document!" or "Document of the wrong type!" (and the input
// file's own errors, impexp/input_file.h). Each reader also has a form that
// opens the path itself.

#include <string>

#include "impexp/load_options.h"

class TImpExp;
class TInputFile;

/// The file-type dispatch: reads the file with the reader its content calls
/// for, whatever the file is named: RTTM text, or XML by its root element
/// ("AVEvents", "Trans", "annotation"). The load options reach the AVEvents
/// reader; the other kinds take none.
void ReadFileByContent(TImpExp& doc, const std::string& path, const TLoadOptions& options);

void ReadAVEvents(TImpExp& doc, TInputFile& in, const TLoadOptions& options);
void ReadAVEvents(TImpExp& doc, const std::string& path, const TLoadOptions& options);
void WriteAVEvents(const TImpExp& doc, const std::string& path);
/// Whether the AVEvents writer can hold text (UTF-8, or ISO-8859-1 where it
/// is not UTF-8, without the characters XML has no form for); a document
/// that holds another text is refused by the writer.
bool XmlCanHoldText(const std::string& text);

void ReadTranscriber(TImpExp& doc, TInputFile& in);
void ReadTranscriber(TImpExp& doc, const std::string& path);
void ReadAnvil(TImpExp& doc, TInputFile& in);
void ReadAnvil(TImpExp& doc, const std::string& path);

/// True when the first line that is neither blank nor a comment starts with
/// an RTTM record type (SPEAKER, SPKR-INFO, LEXEME, ..., letter case ignored),
/// after a byte-order mark (UTF-8, or UTF-16 of either byte order). The path
/// form is false for a file that cannot be read.
bool LooksLikeRttm(TInputFile& in);
bool LooksLikeRttm(const std::string& path);
/// Reads the SPEAKER records; other records and comments are passed over.
/// Throws TError "Malformed RTTM line! (line N)" for a bad SPEAKER line or
/// text that is not the UTF-16 its byte-order mark announces.
void ReadRttm(TImpExp& doc, TInputFile& in);
void ReadRttm(TImpExp& doc, const std::string& path);
