#pragma once
// What the load, fault and hostile-service runs measure and print: a tally of messages per
// sender (sent, delivered, reported failed, duplicates, lost, out of order), the process's
// resident size and open descriptors, and one line of figures per run so that a run is read at a glance.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace soak {

// The resident size of the process in KiB, from /proc.
inline long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// The number of descriptors the process holds open, from /proc.
inline long openDescriptors()
{
    long n = 0;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        n += entry.is_symlink() ? 1 : 0;
    return n;
}

// Whether a figure at the end stays within the given share of its early value.
inline bool within(long end, long early, double share) { return static_cast<double>(end) <= static_cast<double>(early) * (1.0 + share); }

// One line: "[ figures ] <run>: name value, name value, ...".
class Figures {
public:
    explicit Figures(std::string run) : m_run(std::move(run)) {}
    ~Figures()
    {
        std::string line = "[ figures  ] " + m_run + ":";
        for (std::size_t i = 0; i < m_items.size(); ++i)
            line += (i ? ", " : " ") + m_items[i].first + " " + m_items[i].second;
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    Figures& add(std::string const& name, long value) { return add(name, std::to_string(value)); }
    Figures& add(std::string const& name, std::string value)
    {
        m_items.emplace_back(name, std::move(value));
        return *this;
    }
    Figures& rss(long beforeKiB, long afterKiB)
    {
        return add("RSS before", std::to_string(beforeKiB) + " KiB").add("RSS after", std::to_string(afterKiB) + " KiB");
    }

private:
    std::string m_run;
    std::vector<std::pair<std::string, std::string>> m_items;
};

// Messages numbered 0, 1, 2, ... per sender: what arrived, in what order, and what the
// senders were told failed.
class Tally {
public:
    long sent = 0;

    void receive(std::string const& sender, long number)
    {
        Sender& s = m_senders[sender];
        if (s.has(number)) {
            ++m_duplicates;
            return;
        }
        s.mark(number);
        if (number < s.highest)
            ++m_outOfOrder;
        s.highest = std::max(s.highest, number);
        ++m_delivered;
    }
    void failed(std::string const& sender, long number)
    {
        if (m_failed[sender].insert(number).second)
            ++m_failedCount;
    }
    long delivered() const { return m_delivered; }
    long duplicates() const { return m_duplicates; }
    long outOfOrder() const { return m_outOfOrder; }
    long reportedFailed() const { return m_failedCount; }
    // Failed reports for messages that did arrive.
    long failedYetDelivered() const
    {
        long n = 0;
        for (auto const& [sender, numbers] : m_failed)
            for (long number : numbers)
                n += m_senders.count(sender) && m_senders.at(sender).has(number);
        return n;
    }
    long lost() const { return sent - m_delivered - m_failedCount + failedYetDelivered(); }
    // The numbers below `sent` of one sender that neither arrived nor were reported failed.
    std::string lostNumbers(std::string const& sender) const
    {
        std::string numbers;
        auto const senderIt = m_senders.find(sender);
        auto const failedIt = m_failed.find(sender);
        for (long number = 0; number < sent; ++number) {
            bool const arrived = senderIt != m_senders.end() && senderIt->second.has(number);
            bool const failed = failedIt != m_failed.end() && failedIt->second.count(number);
            if (!arrived && !failed)
                numbers += (numbers.empty() ? "" : " ") + std::to_string(number);
        }
        return numbers;
    }
    // Every message arrived once, in order, or was reported failed; nothing both.
    bool exact() const { return lost() == 0 && m_duplicates == 0 && m_outOfOrder == 0 && failedYetDelivered() == 0; }

    Figures& report(Figures& figures) const
    {
        return figures.add("sent", sent)
            .add("delivered", m_delivered)
            .add("reported failed", m_failedCount)
            .add("duplicates", m_duplicates)
            .add("out of order", m_outOfOrder)
            .add("lost", lost());
    }

private:
    // One bit per number, so that an hour of traffic costs the tally little memory.
    struct Sender {
        std::vector<bool> seen;
        long highest = -1;
        bool has(long number) const { return number >= 0 && static_cast<std::size_t>(number) < seen.size() && seen[static_cast<std::size_t>(number)]; }
        void mark(long number)
        {
            if (number < 0)
                return;
            if (static_cast<std::size_t>(number) >= seen.size())
                seen.resize(static_cast<std::size_t>(number) * 2 + 64);
            seen[static_cast<std::size_t>(number)] = true;
        }
    };
    std::map<std::string, Sender> m_senders;
    std::map<std::string, std::set<long>> m_failed;
    long m_delivered = 0;
    long m_duplicates = 0;
    long m_outOfOrder = 0;
    long m_failedCount = 0;
};

}  // namespace soak
