// The file-type dispatch: an RTTM timeline, or an XML file handed to its
// reader by the root element's name. Only the start of the file is read here;
// each reader parses the file again by itself and checks it completely.

#include "events/error.h"
#include "impexp/file_readers.h"
#include "impexp/xml_handles.h"

void LoadXmlFile(TImpExp& doc, const std::string& path, bool skipSources, bool addSourceOffset,
                 int32_t forcedCamera) {
  if (LooksLikeRttm(path)) {
    ReadRttm(doc, path);
    return;
  }
  std::string root;
  {
    TXmlReader r(xmlReaderForFile(path.c_str(), nullptr, XML_PARSE_NONET));
    if (!r) throw TError("Could not open file!");
    int ret = 0;
    while ((ret = xmlTextReaderRead(r.get())) == 1 &&
           xmlTextReaderNodeType(r.get()) != XML_READER_TYPE_ELEMENT) {
    }
    if (ret < 0) throw TError("Could not open file!");
    if (ret == 0) throw TError("Empty document!");
    root = ToStd(xmlTextReaderConstLocalName(r.get()));
  }
  if (root == "AVEvents")
    ReadAVEvents(doc, path, skipSources, addSourceOffset, forcedCamera);
  else if (root == "Trans")
    ReadTranscriber(doc, path);
  else if (root == "annotation")
    ReadAnvil(doc, path);
  else
    throw TError("Document of the wrong type!");
}
