// Uses the installed library next to user names that would collide with a
// library in the global namespace (Iterator, Exception, GUID).
#include <stdio.h>

#include <palladin/cpcoll/cpdict.h>
#include <palladin/cpcoll/cplist.h>
#include <palladin/util/pstring.h>
#include <palladin/util/w32string.h>

template <class T>
struct Iterator {
  T value;
};
struct Exception {
  int nCode;
};
struct GUID {
  char rgc[16];
};

int main() {
  palladin::CPString str("Hello");
  str += ", library";
  palladin::CPList list;
  list.Add(&str);
  palladin::CPDictionary dict;
  dict.AddKeyString("greeting", &str);
  Iterator<int> it{static_cast<int>(list.Length())};
  Exception e{0};
  GUID g{};
  (void)g;
  const bool bOk = it.value == 1 && dict.FindKeyString("greeting") == &str && e.nCode == 0 &&
                   palladin::Utf8ToUtf16("\xC3\xBC", 2) == u"\u00FC";
  list.DetachAll();
  dict.DetachAll();
  printf("%s %s\n", str._get_szBuffer(), bOk ? "ok" : "wrong");
  return bOk ? 0 : 1;
}
