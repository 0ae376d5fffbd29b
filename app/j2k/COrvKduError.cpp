/*
 * Gathers message text piece by piece under a lock and logs it whole when the message ends; the
 * handler for errors then throws the same text.
 */
#include "app/j2k/COrvKduError.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(j2kLog, "parlane.j2k")

void COrvKduError::put_text(char const* text)
{
    std::lock_guard lock(m_mutex);
    m_text += text ? text : "";
}

void COrvKduError::flush(bool end_of_message)
{
    if (!end_of_message)
        return;
    std::string text;
    {
        // Taking the text out by swap empties it for the next message and keeps the logging and
        // the throw outside the lock.
        std::lock_guard lock(m_mutex);
        text.swap(m_text);
    }
    qCWarning(j2kLog, "%s", text.c_str());
    if (m_raisesErrors)
        throw kdu_exception(text);
}

void COrvKduError::Install()
{
    static COrvKduError warnings(false);
    static COrvKduError errors(true);
    kdu_customize_warnings(&warnings);
    kdu_customize_errors(&errors);
}
