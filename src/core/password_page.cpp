#include "core/password_page.h"

namespace core {

// After a correct password the page shows the answer it fetched with the password header
// in place of itself: a reload would carry no header and bring this page back.
std::string_view passwordPage() {
    return R"HTML(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Skeinfold</title>
<style>
  html, body { height: 100%; margin: 0; }
  body { display: flex; align-items: center; justify-content: center; background: #17181c;
         font-family: system-ui, -apple-system, "Segoe UI", sans-serif; color: #e9e9ee; }
  form { background: #23252b; padding: 28px 32px; border-radius: 12px; width: 300px;
         box-shadow: 0 12px 40px rgba(0,0,0,.45); }
  h1 { margin: 0 0 6px; font-size: 22px; font-weight: 600; }
  p { margin: 0 0 18px; font-size: 14px; color: #a9abb5; line-height: 1.4; }
  input { box-sizing: border-box; width: 100%; padding: 10px 12px; font-size: 15px; border-radius: 8px;
          border: 1px solid #3a3d46; background: #17181c; color: inherit; outline: none; }
  input:focus { border-color: #6d8cff; }
  button { margin-top: 12px; width: 100%; padding: 10px; font-size: 15px; border: 0; border-radius: 8px;
           background: #4f6ff0; color: #fff; cursor: pointer; }
  button:hover { background: #5d7bff; }
  #error { display: none; margin: 12px 0 0; color: #ff8a8a; }
</style>
</head>
<body>
<form id="login">
  <h1>Skeinfold</h1>
  <p>Enter the password from the jotwick.config file.</p>
  <input id="password" type="password" placeholder="Password" aria-label="Password" autocomplete="current-password" autofocus>
  <button type="submit">Continue</button>
  <p id="error" role="alert">That password is incorrect. You find the right one in App Files/jotwick.config on the computer that runs Skeinfold.</p>
</form>
<script>
(function () {
  var form = document.getElementById('login');
  var field = document.getElementById('password');
  var error = document.getElementById('error');
  field.focus();
  function fail() {
    error.style.display = 'block';
    field.value = '';
    field.focus();
  }
  form.addEventListener('submit', function (event) {
    event.preventDefault();
    var password = field.value;
    if (!password) return;
    sessionStorage.setItem('jtpw', password);
    fetch(location.href, { headers: { 'X-Jotwick-Password': password }, cache: 'no-store' })
      .then(function (answer) {
        if (!answer.ok) { fail(); return; }
        return answer.text().then(function (html) {
          document.open();
          document.write(html);
          document.close();
        });
      })
      .catch(function () { error.style.display = 'block'; });
  });
})();
</script>
</body>
</html>
)HTML";
}

}  // namespace core
