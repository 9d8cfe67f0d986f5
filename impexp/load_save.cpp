#include "impexp/file_readers.h"
#include "impexp/impexp.h"
#include "platform/fstools.h"

namespace {

// "*HUB*" at the very start, letter case counting, names a Hub document.
bool NamesHub(const std::string& path) { return path.compare(0, 5, "*HUB*") == 0; }

}  // namespace

void TImpExp::Load(const std::string& path, bool skipSources, bool addSourceOffset,
                   int32_t forcedCamera) {
  IsFile = !NamesHub(path);
  // The name of the folder that holds the document (for the Hub: the text
  // between the last two backslashes).
  DocumentName = ExtractFileName(ExcludeTrailingBackslash(ExtractFilePath(path)));
  if (IsFile)
    ReadFileByContent(*this, path, TLoadOptions{skipSources, addSourceOffset, forcedCamera});
  else
    LoadFromHub(skipSources, addSourceOffset, forcedCamera);
}

void TImpExp::Save(const std::string& path) {
  IsFile = !NamesHub(path);
  if (IsFile)
    WriteAVEvents(*this, path);
  else
    SaveToHub();
}
