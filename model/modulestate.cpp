/*
 * Decoded console replies arrive as a ConsoleValue variant, and apply hands each one to Applier
 * through std::visit. Applier writes the reply's fields into the state's ModuleValues and returns
 * the Aspect bits it touched. apply announces those bits only when there are some.
 * applyModuleControl uses the same Applier overload for the alarm window's block. clear rebuilds
 * the values from their defaults and announces Cleared on its own.
 */
#include "model/modulestate.h"

namespace qrx {

namespace {

using A = ModuleState::Aspect;

// Binds to the state's values for a single visit; each overload writes only the fields its reply
// carries and returns the matching aspects, so fields of other replies keep their last values.
struct Applier {
    ModuleValues& m;

    // An empty variant changes nothing; returning 0 keeps apply from emitting.
    unsigned operator()(std::monostate) const { return 0; }

    unsigned operator()(const decoded::Outputs& o) const {
        // Outputs fill DOState[0..8], nine entries; DOState[9] is the control output, set only by
        // ControlEnable and a data reply's status block.
        for (int i = 0; i <= 8; ++i)
            m.DOState[i] = o.on[i];
        return A::Outputs;
    }

    unsigned operator()(const decoded::ControlEnable& e) const {
        m.DOState[9] = e.on;
        return A::Outputs;
    }

    unsigned operator()(const decoded::Inputs& in) const {
        // Only the first `count` inputs are overwritten; any higher entries keep what an earlier
        // reply left.
        for (int i = 0; i < in.count; ++i)
            m.DIState[i] = in.on[i];
        return A::Inputs;
    }

    unsigned operator()(const decoded::Measured& d) const {
        for (int i = 0; i < d.channelCount; ++i)
            m.ChannelValue[i] = d.channels[i];
        m.ChannelCount = d.channelCount;
        unsigned what = A::Channels;
        // Each optional block of a data reply adds its own bits. A reply with channels and aux
        // only yields Channels|Aux = 3, and a status block adds HardAddress, Inputs, Outputs and
        // Enables. Status fills DIState[16..19], alarms DIState[0..15], the output block
        // DOState[0..8] and EnConState[0..6], and status EnConState[7..8], so the blocks never
        // overlap.
        if (d.status) {
            m.HardAddress = d.status->hardAddress;
            for (int i = 0; i < 4; ++i)
                m.DIState[16 + i] = d.status->inputs[i];
            m.DOState[9] = d.status->controlOutput;
            m.EnConState[7] = d.status->enable7;
            m.EnConState[8] = d.status->enable8;
            what |= A::HardAddress | A::Inputs | A::Outputs | A::Enables;
        }
        if (d.alarms) {
            for (int i = 0; i < 16; ++i)
                m.DIState[i] = (*d.alarms)[i];
            what |= A::Inputs;
        }
        if (d.outputs) {
            for (int i = 0; i <= 8; ++i)
                m.DOState[i] = d.outputs->outputs[i];
            for (int i = 0; i <= 6; ++i)
                m.EnConState[i] = d.outputs->enables[i];
            what |= A::Outputs | A::Enables;
        }
        if (d.aux) {
            m.AuxValue = *d.aux;
            what |= A::Aux;
        }
        return what;
    }

    unsigned operator()(const decoded::SystemInfo& s) const {
        m.SysSeries = s.series;
        m.SysBaudByte = s.baudByte;
        m.SysSensorByte = s.sensorByte;
        m.SysYear = s.year;
        m.SysMonth = s.month;
        m.SysDay = s.day;
        m.SysHour = s.hour;
        m.SysMinute = s.minute;
        m.SysAddress = s.address;
        m.SysAdjAD590 = s.adjAD590;
        return A::SystemInfo;
    }

    unsigned operator()(const decoded::Sensors& s) const {
        for (int i = 0; i < s.count; ++i)
            m.SensorCode[i] = s.codes[i];
        return A::Sensors;
    }

    unsigned operator()(const decoded::POutTime& p) const {
        m.POutTimeText = pOutTimeText(p.raw);
        return A::POutTime;
    }

    unsigned operator()(const decoded::Calibration& c) const {
        for (int i = 0; i < c.count; ++i)
            m.CalibValue[i] = c.values[i];
        m.CalibCount = c.count;
        return A::Calibration;
    }

    unsigned operator()(const decoded::ModuleControl& c) const {
        m.ModAddrFlag = c.modAddrFlag;
        m.CommCtrlCode = c.commCtrlCode;
        m.ReqOutFlag = c.reqOutFlag;
        m.StartConFlag = c.startConFlag;
        m.ChnlSelectCode = c.chnlSelectCode;
        return A::ModuleControl;
    }

    unsigned operator()(const decoded::InputRegisters& in) const {
        for (int i = 0; i < in.count; ++i)
            m.ChannelValue[i] = in.values[i];
        m.ChannelCount = in.count;
        return A::Channels;
    }

    unsigned operator()(const decoded::Identification& id) const {
        m.IdentificationText = id.text;
        return A::Identification;
    }
};

} // namespace

unsigned ModuleState::apply(const ConsoleValue& value) {
    const unsigned what = std::visit(Applier{m_values}, value);
    // An empty ConsoleValue gives 0 here, so listeners hear only of replies that changed
    // something.
    if (what)
        Q_EMIT changed(what);
    return what;
}

void ModuleState::clear(int deviceModel) {
    // Rebuilding from a default ModuleValues drops every field of the module before; only the
    // model survives, taken from the argument.
    m_values = ModuleValues();
    m_values.DeviceModel = deviceModel;
    Q_EMIT changed(A::Cleared);
}

void ModuleState::applyModuleControl(const decoded::ModuleControl& control) {
    // Emits without a zero check, since this overload always returns ModuleControl.
    Q_EMIT changed(Applier{m_values}(control));
}

} // namespace qrx
