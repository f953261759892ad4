#pragma once

#include "textproc/ui/PersonalDictionaryViewModel.h"

#include <memory>

// Stands in for the application state: holds the one dictionary, counts the
// changes it would save, and tells the view model about each.
struct DictionaryHolder {
    PersonalDictionary dictionary;
    int changes = 0;
    std::unique_ptr<PersonalDictionaryViewModel> viewModel;

    DictionaryHolder()
    {
        viewModel = std::make_unique<PersonalDictionaryViewModel>(PersonalDictionarySource{
            [this] { return dictionary; },
            [this](const std::function<void(PersonalDictionary&)>& change) {
                change(dictionary);
                ++changes;
                viewModel->refresh();
            }});
    }

    QStringList words() const
    {
        QStringList list;
        for (const auto& entry : dictionary.entries)
            list.append(entry.word);
        return list;
    }
};
