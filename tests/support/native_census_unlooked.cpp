// The census rows whose walk over their data does not look at the host call's CPU-time net yet:
// played on data no machine walks in a millisecond, each finishes its walk and returns before
// the net stops the player. Each entry names the walk whose loop must step a WorkMeter (or look
// at the net another way); the census test holds each to it, so an entry goes when its loop is
// mended.
#include "support/native_census.h"

namespace census {

std::vector<Unlooked> NotLookedAtYet() {
    return {
        {"ASSetPropFlags", "the walk of a list argument's names, each made text and looked up"},
        {"Object.prototype.addProperty", "the hash and compare of a long name"},
        {"Object.prototype.hasOwnProperty", "the hash and compare of a long name"},
        {"Object.prototype.isPropertyEnumerable", "the hash and compare of a long name"},
        {"Object.prototype.isPrototypeOf", "the walk up the prototype chain"},
        {"Object.prototype.unwatch", "the hash and compare of a long name"},
        {"Object.prototype.watch", "the hash and compare of a long name"},
        {"ExtendedEvents.__resolve", "the hash of the event's name"},
        {"flash.external.ExternalInterface.__resolve", "the hash of the name asked for"},
        {"TextField.prototype.getTextFormat", "the walk of the characters and format runs"},
        {"TextField.prototype.setTextFormat", "the walk of the characters and format runs"},
        {"TextField.prototype.replaceText", "the move of the characters after the range"},
        {"TextField.prototype.autoSize.set", "the walk of the paragraphs marked for layout"},
        {"TextField.prototype.embedFonts.set", "the walk of the paragraphs marked for layout"},
        {"TextField.prototype.wordWrap.set", "the walk of the paragraphs marked for layout"},
        {"TextField.prototype.length", "the walk of the paragraphs"},
        {"TextField.prototype.text.set", "the parse of the text into paragraphs"},
        {"TextField.prototype.variable.set", "the text the field takes from the variable"},
        {"TextField.prototype.restrict.set", "the walk of the restrict text"},
        {"flash.display.BitmapData.prototype.fillRect", "the fill of the pixels"},
        {"flash.display.BitmapData.prototype.floodFill", "the flood's walk of the pixels"},
        {"XMLNode.prototype.appendChild", "the childNodes array made again"},
        {"XMLNode.prototype.insertBefore", "the childNodes array made again"},
        {"XMLNode.prototype.removeNode", "the childNodes array made again"},
        {"XMLNode.prototype.childNodes", "the childNodes array made"},
        {"SharedObject.getLocal", "the name copied into the key and compared"},
        {"SharedObject.prototype.clear", "the members let go"},
        {"SharedObject.prototype.flush", "the walks of the stored form"},
        {"SharedObject.prototype.getSize", "the walk that measures the stored form"},
        {"Sound.prototype.attachSound", "the name copied off the stack"},
        {"Sound.prototype.stop", "the name copied off the stack"},
        {"PXExt.command", "the command's text handed to the host"},
        {"fscommand setVolume", "the texts copied off the stack"},
        {"fscommand startVibration", "the texts copied off the stack"},
        {"fscommand stopVibration", "the texts copied off the stack"},
        {"fscommand getDate", "the texts copied off the stack"},
        {"fscommand setHighQuality", "the texts copied off the stack"},
        {"fscommand setQuality", "the texts copied off the stack"},
        {"fscommand setDefaultButton", "the texts copied off the stack"},
        {"fscommand getCall", "the texts copied off the stack"},
        {"fscommand getSMF", "the texts copied off the stack"},
        {"fscommand cancelDownload", "the texts copied off the stack"},
        {"fscommand *", "the texts measured and handed to the host"},
        {"getURL sms://", "the URL copied off the stack"},
        {"getURL tel://", "the URL copied off the stack"},
        {"getURL javascript:", "the URL measured and copied"},
        {"fscommand2 GetVars", "the texts handed to the host"},
        {"fscommand2 SetFocusRectColor", "the walk of the digits"},
    };
}

}  // namespace census
