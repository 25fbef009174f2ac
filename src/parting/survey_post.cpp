#include "parting/survey_post.h"

#include <curl/curl.h>

#include <QUrl>
#include <cstdlib>

namespace parting {

namespace {

// The uninstaller waits for us: never longer than this, whatever the network does.
constexpr long kConnectTimeoutMs = 5000;
constexpr long kTotalTimeoutMs = 15000;

size_t DiscardReply(char*, size_t size, size_t count, void*) { return size * count; }

// A value with "%", "&", "+", "=", CR and LF written as %XX and every other byte as it is: the
// script reads it back exactly, and a value cannot end itself or start another field.
QByteArray FormValue(const QString& value) {
  QByteArray out;
  for (char ch : value.toUtf8()) {
    switch (ch) {
      case '%': out += "%25"; break;
      case '&': out += "%26"; break;
      case '+': out += "%2B"; break;
      case '=': out += "%3D"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      default: out += ch;
    }
  }
  return out;
}

// Line breaks of the text go as CR LF, as the script has always received them.
QByteArray TextValue(const QString& text) {
  return FormValue(
      QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\n', QStringLiteral("\r\n")));
}

}  // namespace

QByteArray SurveyUrl() {
  const QByteArray configured = qgetenv("PARTING_SURVEY_URL");
  if (configured.isEmpty()) return QByteArray(kDefaultSurveyHost) + kSurveyPath;
  QUrl url(QString::fromUtf8(configured.trimmed()), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) return {};
  // Only scheme, host and port are ours to change.
  url = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
  return url.toEncoded() + kSurveyPath;
}

QByteArray SurveyBody(const QString& reason, const QString& text, const QString& email) {
  return "type_delete=" + FormValue(reason) + "\r\n" +  //
         "&send_message=" + TextValue(text) + "\r\n" +  //
         "&e_mail=" + FormValue(email) + "\r\n";
}

void PostSurvey(const QByteArray& url, const QByteArray& body) {
  if (url.isEmpty()) return;
  CURL* curl = curl_easy_init();
  if (!curl) return;
  // Our own header list replaces curl's Accept, Content-Type and Content-Length, in the order the
  // script has always seen; curl writes Host itself, first after the request line. curl sends no
  // "Expect: 100-continue" with HTTP/1.0, and the empty "Expect:" keeps it that way.
  const QByteArray length = "Content-Length: " + QByteArray::number(body.size());
  curl_slist* headers = nullptr;
  for (const char* line : {"Content-Type: application/x-www-form-urlencoded", length.constData(),
                           "Accept: text/html, */*", "User-Agent: Mozilla/3.0 (compatible; Indy Library)", "Expect:"}) {
    curl_slist* grown = curl_slist_append(headers, line);
    if (!grown) {
      curl_slist_free_all(headers);
      curl_easy_cleanup(curl);
      return;
    }
    headers = grown;
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.constData());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // A proxy would change the request line; the survey goes straight to its host.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kTotalTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, DiscardReply);
  curl_easy_perform(curl);  // the outcome does not matter: the program ends either way
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
}

CurlGlobal::CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
CurlGlobal::~CurlGlobal() { curl_global_cleanup(); }

}  // namespace parting
