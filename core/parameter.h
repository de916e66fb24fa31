#pragma once
// The setting classes. Every setting is a global object with a name, a default
// and a current value; settings shown in the main window also carry their
// control's identity. The GUI thread writes current values while the worker
// and the readers read them, so bool and integer values are atomic and string
// values are copied in and out under a small lock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using WindowHandle = void*; // an HWND in the Windows build, opaque here

// A string shared between threads: get and set by value.
class GuardedString {
public:
    GuardedString() = default;
    explicit GuardedString(std::string value) : m_value(std::move(value)) {}
    std::string get() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void set(std::string value)
    {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }

private:
    mutable std::mutex m_mutex;
    std::string m_value;
};

class Parameter {
public:
    explicit Parameter(std::string name) : m_name(std::move(name)) {}
    virtual ~Parameter() = default;
    Parameter(const Parameter&) = delete;
    Parameter& operator=(const Parameter&) = delete;

    // The key in parameters.xml; for a button its caption.
    const std::string& name() const { return m_name; }

private:
    const std::string m_name;
};

class StringParameter : public Parameter {
public:
    StringParameter(std::string name, std::string defaultValue)
        : Parameter(std::move(name)), m_default(std::move(defaultValue)), m_value(m_default)
    {}
    const std::string& defaultValue() const { return m_default; }
    std::string value() const { return m_value.get(); }
    void set(std::string value) { m_value.set(std::move(value)); }
    // Sets the value and writes it to parameters.xml at once.
    void setAndSave(std::string value);

private:
    const std::string m_default;
    GuardedString m_value;
};

class IntParameter : public Parameter {
public:
    IntParameter(std::string name, std::int32_t defaultValue, std::int32_t minimum, std::int32_t maximum)
        : Parameter(std::move(name)), m_default(defaultValue), m_minimum(minimum), m_maximum(maximum),
          m_value(defaultValue)
    {}
    std::int32_t defaultValue() const { return m_default; }
    std::int32_t minimum() const { return m_minimum; }
    std::int32_t maximum() const { return m_maximum; }
    std::int32_t value() const { return m_value.load(); }
    // Stores as given; loads and combo selections go through setClamped.
    void set(std::int32_t value) { m_value.store(value); }
    std::int32_t clamp(std::int32_t value) const
    {
        return value < m_minimum ? m_minimum : (value > m_maximum ? m_maximum : value);
    }
    void setClamped(std::int32_t value) { m_value.store(clamp(value)); }

private:
    const std::int32_t m_default;
    const std::int32_t m_minimum;
    const std::int32_t m_maximum;
    std::atomic<std::int32_t> m_value;
};

class BoolParameter : public Parameter {
public:
    BoolParameter(std::string name, bool value) : Parameter(std::move(name)), m_default(value), m_value(value) {}
    bool defaultValue() const { return m_default; }
    bool value() const { return m_value.load(); }
    void set(bool value) { m_value.store(value); }

private:
    const bool m_default;
    std::atomic<bool> m_value;
};

// The identity of a setting's child control in the main window.
class ParameterControl {
public:
    ParameterControl(std::uint16_t controlId, std::int32_t row) : m_controlId(controlId), m_row(row) {}
    virtual ~ParameterControl() = default;

    std::uint16_t controlId() const { return m_controlId; }
    std::int32_t row() const { return m_row; } // y of the control's row, pixels
    WindowHandle window() const { return m_window.load(); }
    void setWindow(WindowHandle window) { m_window.store(window); }
    // The edit box's own window procedure, kept while it is subclassed.
    void* replacedProcedure() const { return m_replacedProcedure.load(); }
    void setReplacedProcedure(void* procedure) { m_replacedProcedure.store(procedure); }

private:
    const std::uint16_t m_controlId;
    const std::int32_t m_row;
    std::atomic<WindowHandle> m_window{nullptr};
    std::atomic<void*> m_replacedProcedure{nullptr};
};

class CheckboxParameter : public BoolParameter, public ParameterControl {
public:
    CheckboxParameter(std::string name, bool value, std::uint16_t controlId, std::int32_t row)
        : BoolParameter(std::move(name), value), ParameterControl(controlId, row)
    {}
};

class EditParameter : public StringParameter, public ParameterControl {
public:
    EditParameter(std::string name, std::string defaultValue, std::uint16_t controlId, std::int32_t row)
        : StringParameter(std::move(name), std::move(defaultValue)), ParameterControl(controlId, row)
    {}
};

class StringComboParameter : public EditParameter {
public:
    StringComboParameter(std::string name, std::string defaultValue, std::uint16_t controlId, std::int32_t row,
                         std::vector<std::string> choices)
        : EditParameter(std::move(name), std::move(defaultValue), controlId, row), m_choices(std::move(choices))
    {}
    const std::vector<std::string>& choices() const { return m_choices; }
    // Refills the combo box and selects the first item that begins with the
    // value, case ignored; nothing when the window does not exist.
    void fillComboBox() const;

private:
    const std::vector<std::string> m_choices;
};

// A choice list that one thread refills while another shows it.
class SharedChoiceList {
public:
    explicit SharedChoiceList(std::vector<std::string> items) : m_items(std::move(items)) {}
    std::vector<std::string> items() const
    {
        std::lock_guard lock(m_mutex);
        return m_items;
    }
    void replace(std::vector<std::string> items)
    {
        std::lock_guard lock(m_mutex);
        m_items = std::move(items);
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_items;
};

class SharedStringComboParameter : public EditParameter {
public:
    SharedStringComboParameter(std::string name, std::string defaultValue, std::uint16_t controlId, std::int32_t row,
                               std::shared_ptr<SharedChoiceList> choices)
        : EditParameter(std::move(name), std::move(defaultValue), controlId, row), m_choices(std::move(choices))
    {}
    const std::shared_ptr<SharedChoiceList>& choices() const { return m_choices; }

private:
    const std::shared_ptr<SharedChoiceList> m_choices;
};

class IntControlParameter : public IntParameter, public ParameterControl {
public:
    IntControlParameter(std::string name, std::int32_t defaultValue, std::int32_t minimum, std::int32_t maximum,
                        std::uint16_t controlId, std::int32_t row)
        : IntParameter(std::move(name), defaultValue, minimum, maximum), ParameterControl(controlId, row)
    {}
};

// Choices are ascending; minimum and maximum are the first and last choice.
class IntComboParameter : public IntParameter, public ParameterControl {
public:
    IntComboParameter(std::string name, std::int32_t defaultValue, std::uint16_t controlId, std::int32_t row,
                      std::vector<std::int32_t> choices)
        : IntParameter(std::move(name), defaultValue, choices.front(), choices.back()),
          ParameterControl(controlId, row), m_choices(std::move(choices))
    {}
    const std::vector<std::int32_t>& choices() const { return m_choices; }
    // Refills the combo box and selects the value when it is a choice.
    void fillComboBox() const;

private:
    const std::vector<std::int32_t> m_choices;
};

// A float setting in combo form. Never stored or clamped: its value follows
// an integer setting, and its box is filled by the window code.
class FloatParameter : public Parameter, public ParameterControl {
public:
    FloatParameter(std::string name, float defaultValue, std::uint16_t controlId, std::int32_t row,
                   std::vector<float> choices)
        : Parameter(std::move(name)), ParameterControl(controlId, row), m_default(defaultValue),
          m_minimum(choices.front()), m_maximum(choices.back()), m_value(defaultValue), m_choices(std::move(choices))
    {}
    float defaultValue() const { return m_default; }
    float minimum() const { return m_minimum; }
    float maximum() const { return m_maximum; }
    float value() const { return m_value.load(); }
    void set(float value) { m_value.store(value); }
    const std::vector<float>& choices() const { return m_choices; }

private:
    const float m_default;
    const float m_minimum;
    const float m_maximum;
    std::atomic<float> m_value;
    const std::vector<float> m_choices;
};

// A push button; its name is its caption.
class ButtonControl : public Parameter, public ParameterControl {
public:
    ButtonControl(std::string name, std::uint16_t controlId, std::int32_t row)
        : Parameter(std::move(name)), ParameterControl(controlId, row)
    {}
};

// Fills CALLSIGN_2_OBJECTID's combo box from its shared list.
void gf_fillCallsignObjectIdCombo();
