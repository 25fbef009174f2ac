#pragma once
// The survey post: one HTML form post to the survey script, sent the way the script has always
// received it (HTTP/1.0, one body line per field).
#include <QByteArray>
#include <QString>

namespace parting {

// Scheme, host and port of the survey script when PARTING_SURVEY_URL does not name another.
inline constexpr char kDefaultSurveyHost[] = "http://survey.hoardkeep.invalid";
inline constexpr char kSurveyPath[] = "/soft/send_message.php";

// Full address of the survey script, or empty when PARTING_SURVEY_URL is set to something that
// is not an http or https address (then nothing is sent: a test setting must never reach ours).
QByteArray SurveyUrl();

// The three body lines, each ending in CR LF; values in UTF-8, with only the characters that
// would end a value or start another ("%", "&", "+", "=", CR, LF) percent-encoded.
QByteArray SurveyBody(const QString& reason, const QString& text, const QString& email);

// Posts the body and waits for the reply, which is not read. Blocks for at most about 15 s;
// every failure is swallowed.
void PostSurvey(const QByteArray& url, const QByteArray& body);

// libcurl's process-wide set-up, for the life of main().
struct CurlGlobal {
  CurlGlobal();
  ~CurlGlobal();
  CurlGlobal(const CurlGlobal&) = delete;
  CurlGlobal& operator=(const CurlGlobal&) = delete;
};

}  // namespace parting
