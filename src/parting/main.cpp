// Parting: the uninstall survey. Started by the uninstaller; asks why, posts the answer once, ends.
#include <QApplication>

#include "parting/survey_dialog.h"
#include "parting/survey_post.h"

int main(int argc, char** argv) {
  parting::CurlGlobal curl;  // before any thread exists, released after the post thread is gone
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Parting"));
  SurveyDialog form;
  form.show();
  return QApplication::exec();
}
