// The file-type dispatch: an RTTM timeline, or an XML file handed to its
// reader by the root element's name. The file is opened once, here; only its
// start is read here, and the reader reads it again from the start and checks
// it completely.

#include "events/error.h"
#include "impexp/file_readers.h"
#include "impexp/import_xml.h"
#include "impexp/input_file.h"
#include "impexp/xml_handles.h"

void ReadFileByContent(TImpExp& doc, const std::string& path, const TLoadOptions& options) {
  TInputFile in(path);
  if (LooksLikeRttm(in)) {
    ReadRttm(doc, in);
    return;
  }
  std::string root;
  {
    TXmlErrorWatch watch;
    TXmlReader r = StreamXml(in, 0);
    int ret = 0;
    while ((ret = xmlTextReaderRead(r.get())) == 1 &&
           xmlTextReaderNodeType(r.get()) != XML_READER_TYPE_ELEMENT) {
    }
    if (ret < 0) ThrowParseFailure(in);
    if (ret == 0) throw TError("Empty document!");
    root = ToStd(xmlTextReaderConstLocalName(r.get()));
  }
  if (root == "AVEvents")
    ReadAVEvents(doc, in, options);
  else if (root == "Trans")
    ReadTranscriber(doc, in);
  else if (root == "annotation")
    ReadAnvil(doc, in);
  else
    throw TError("Document of the wrong type!");
}
