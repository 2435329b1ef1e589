/*
 * Runs the CLI in-process against two in-memory buffers, then returns its exit status with both
 * streams decoded as UTF-8.
 */
#pragma once

// Runs quillmar-cli in-process with its streams captured.
#include "cli/cli.h"

#include <QBuffer>
#include <QStringList>

struct CliResult {
    int code = -1;
    QString out;
    QString err;
};

inline CliResult runCli(QStringList args)
{
    QBuffer out, err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    // Callers pass only the command, and the program name goes first.
    args.prepend(QStringLiteral("quillmar-cli"));
    CliResult result;
    result.code = Cli::run(args, &out, &err, false);
    result.out = QString::fromUtf8(out.data());
    result.err = QString::fromUtf8(err.data());
    return result;
}
