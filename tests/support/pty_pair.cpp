/*
 * Sets up a raw pseudo-terminal, or adopts an open tty, and moves bytes through the master
 * descriptor. open() or adopt() must succeed before writeToSlave() or readFromSlave() is used;
 * closeMaster() hangs up the line, while the destructor also closes the kept slave.
 */
#include "support/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PtyPair::~PtyPair()
{
    closeMaster();
    if (m_slave >= 0)
        ::close(m_slave);
}

bool PtyPair::open()
{
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    // Raw termios on the pair means no echo, line editing or CR/LF translation, so frames pass
    // byte for byte.
    if (::openpty(&m_master, &m_slave, name, &raw, nullptr) != 0)
        return false;
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_slavePath = QString::fromLocal8Bit(name);
    return true;
}

bool PtyPair::adopt(int fd)
{
    termios raw{};
    if (fd < 0 || ::tcgetattr(fd, &raw) != 0)
        return false;
    cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &raw);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Closes a master left from an earlier open() before taking fd; the kept slave stays open.
    closeMaster();
    m_master = fd;
    const char* name = ::ttyname(fd);
    m_slavePath = name ? QString::fromLocal8Bit(name) : QString();
    return true;
}

bool PtyPair::writeToSlave(const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0)
            return false;
        done += n;
    }
    return true;
}

QByteArray PtyPair::readFromSlave(int timeoutMs)
{
    QByteArray out;
    pollfd pfd{m_master, POLLIN, 0};
    if (::poll(&pfd, 1, timeoutMs) <= 0)
        return out;
    char buffer[4096];
    // The master is non-blocking, so this drains everything queued and stops when read() returns 0
    // or fails.
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof(buffer));
        if (n <= 0)
            break;
        out.append(buffer, int(n));
    }
    return out;
}

void PtyPair::closeMaster()
{
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}
