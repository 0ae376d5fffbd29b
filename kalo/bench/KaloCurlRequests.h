#pragma once
// libcurl making a request that our client made to the client-server responder, with the bytes
// ours sent: the same method, path, headers and body (curl writes Host and Content-Length itself
// and adds none of its own). HTTPS checks the peer and its name against the test authority, with
// TLS 1.2 or later as our client allows; a handle keeps its TLS session for its next request, as
// our client keeps its own. The responder closes every connection, as it does ours.

#include "testing/kalo/KaloHttpCsResponder.h"

#include <curl/curl.h>

#include <chrono>
#include <sstream>
#include <string>

namespace kalo_bench {

class CurlRequest {
public:
    // `origin`: scheme, host and port; `authority`: the certificate file HTTPS is checked against.
    CurlRequest(kalo_test::HttpCsRequest const& request, std::string const& origin, std::string const& authority = {})
        : m_easy(curl_easy_init()), m_body(request.body)
    {
        std::istringstream head(request.head);
        std::string method, path, line;
        head >> method >> path;
        std::getline(head, line);
        while (std::getline(head, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty() && !line.starts_with("Host:") && !line.starts_with("Content-Length:"))
                m_headers = curl_slist_append(m_headers, line.c_str());
        }
        for (char const* unsent : {"Accept:", "Content-Type:", "Expect:"})
            m_headers = curl_slist_append(m_headers, unsent);
        curl_easy_setopt(m_easy, CURLOPT_URL, (origin + path).c_str());
        curl_easy_setopt(m_easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        curl_easy_setopt(m_easy, CURLOPT_POSTFIELDS, m_body.data());
        curl_easy_setopt(m_easy, CURLOPT_POSTFIELDSIZE, long(m_body.size()));
        curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headers);
        curl_easy_setopt(m_easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
        curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_easy, CURLOPT_TIMEOUT, 10L);
        curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &CurlRequest::collect);
        curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
        if (!authority.empty()) {
            curl_easy_setopt(m_easy, CURLOPT_CAINFO, authority.c_str());
            curl_easy_setopt(m_easy, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
        }
    }
    ~CurlRequest()
    {
        curl_easy_cleanup(m_easy);
        curl_slist_free_all(m_headers);
    }
    CurlRequest(CurlRequest const&) = delete;
    CurlRequest& operator=(CurlRequest const&) = delete;

    CURL* handle() const { return m_easy; }
    // Makes the request alone; false unless it was answered 200.
    bool perform()
    {
        forget();
        return curl_easy_perform(m_easy) == CURLE_OK && answered();
    }
    // Before the handle joins a multi handle.
    void forget() { m_answer.clear(); }
    // After its transfer.
    bool answered() const
    {
        long status = 0;
        curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
        return status == 200;
    }
    std::string const& answer() const { return m_answer; }

private:
    static std::size_t collect(char* bytes, std::size_t, std::size_t size, void* self)
    {
        static_cast<CurlRequest*>(self)->m_answer.append(bytes, size);
        return size;
    }

    CURL* const m_easy;
    curl_slist* m_headers = nullptr;
    std::string const m_body;
    std::string m_answer;
};

// Makes the requests together and waits, at most ten seconds, until all are done; false unless
// each was answered 200.
template <class... Requests>
bool performTogether(CURLM* multi, Requests&... requests)
{
    (requests.forget(), ...);
    (curl_multi_add_handle(multi, requests.handle()), ...);
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int running = 1;
    while (running > 0 && std::chrono::steady_clock::now() < deadline) {
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            break;
        if (running > 0)
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    int left = 0;
    bool done = running == 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left))
        done = done && (message->msg != CURLMSG_DONE || message->data.result == CURLE_OK);
    (curl_multi_remove_handle(multi, requests.handle()), ...);
    return done && (requests.answered() && ...);
}

}  // namespace kalo_bench
