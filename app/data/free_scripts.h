#pragma once

#include "data/phrase_store.h"
#include "models/script_catalog.h"

#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

// Puts the selected scripts of one catalog industry into the phrase library: each catalog group's
// scripts go into the store's group of the same name (the first top-level one, else the first at
// any level, else a new top-level group). A script whose text, with white space normalised, the
// library already holds (or an earlier selected script had) counts as a duplicate; the merge then
// skips exact texts already in the target group. An empty selection writes nothing.
//
// Imports into one store run one after another, in the order they were asked for; a failed import
// does not hold up the next. A write failure reaches the caller.
QCoro::Task<ImportResult> importScripts(PhraseStore *store, ScriptIndustry industry, QSet<QString> selectedIds);

// The text trimmed, with every run of white space replaced by one space.
QString scriptContentKey(const QString &text);
