// Options > Proxy in the real main window under Xvfb: the dialog opens with the stored choice,
// its manual fields follow the choice, OK stores the new one and the worker's next command takes
// it, and a manual proxy without a host is refused with a message.
#include "gui/dialogs/proxy_dialog.h"

#include <gtest/gtest.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include "dialog_script.h"
#include "gui/app/command_ids.h"
#include "options_window.h"

namespace vlm {
namespace {

using Texts = std::vector<std::string>;

class ProxyOption : public test::OptionsWindow {
protected:
    ProxyOption() : OptionsWindow({{kProxyKey, "none"}}) {}

    void ChooseFromTheMenu() { ChooseFromOptions(ID_PROXY, "Proxy..."); }
};

TEST_F(ProxyOption, TheStoredChoiceOpensAndOkStoresTheNewOneForTheNextConnection) {
    EXPECT_EQ(frame_->Worker().ProxySetting(), "none");
    test::DialogScript script({[](wxDialog& dialog) {
        auto& proxy = dynamic_cast<ProxyDialog&>(dialog);
        EXPECT_TRUE(proxy.NoneChoice().GetValue());
        EXPECT_FALSE(proxy.HostField().IsEnabled());
        proxy.ManualChoice().SetValue(true);
        wxCommandEvent chosen(wxEVT_RADIOBUTTON, proxy.ManualChoice().GetId());
        chosen.SetEventObject(&proxy.ManualChoice());
        proxy.ManualChoice().ProcessWindowEvent(chosen);
        EXPECT_TRUE(proxy.HostField().IsEnabled());
        EXPECT_EQ(proxy.PortField().GetValue(), 1080);
        proxy.HostField().ChangeValue("proxy.example");
        proxy.PortField().SetValue(3128);
        proxy.UserField().ChangeValue("ann");
        test::Screenshot(proxy, "proxy.png");
        test::Press(proxy, wxID_OK);
    }});
    ChooseFromTheMenu();
    EXPECT_EQ(script.Dialogs(), Texts{"Proxy"});
    EXPECT_EQ(script.Messages(), Texts{});
    EXPECT_EQ(ReadProfileString(kProxyKey), "http://ann@proxy.example:3128");
    EXPECT_EQ(frame_->Worker().ProxySetting(), "http://ann@proxy.example:3128");
}

TEST_F(ProxyOption, AManualProxyWithoutAHostIsRefusedAndCancelKeepsTheStoredChoice) {
    test::DialogScript script({[](wxDialog& dialog) {
        auto& proxy = dynamic_cast<ProxyDialog&>(dialog);
        proxy.ManualChoice().SetValue(true);
        test::Press(proxy, wxID_OK);
        EXPECT_TRUE(proxy.IsModal());
        test::Press(proxy, wxID_CANCEL);
    }});
    ChooseFromTheMenu();
    EXPECT_EQ(script.Messages(), Texts{"Please enter the proxy's host name or address."});
    EXPECT_EQ(ReadProfileString(kProxyKey), "none");
}

}  // namespace
}  // namespace vlm
